// The benchmarks' command-line options: `--name value`.

/** The value after `--name`, as written; `fallback` when it is not given. */
export function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

/** The value after `--name` as a number; `fallback` when it is not given. */
export function numberArg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
