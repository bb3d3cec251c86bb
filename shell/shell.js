// The writer window's entry module. For now it shows who answers: the
// program's version from the native side, or that the page runs on its own.
async function about() {
  const reply = await fetch('/ipc/about', { method: 'POST', body: '{}' });
  const value = await reply.json();
  if (!reply.ok) throw new Error(String(value));
  return value;
}

const line = document.getElementById('version');
about().then(
  (info) => { line.textContent = `Version ${info.version}`; },
  () => { line.textContent = 'Running outside the program window.'; },
);
