// A big answer taken in a row at a time. The native side writes each row of
// such an answer's lists on a line of its own, and each list's closing
// bracket at the start of the next line (white space to any JSON reader, so
// the text stays the same JSON): a line ending in "[" opens a list, the lines
// after it up to one starting with "]" are its rows, each parsed by itself,
// and every other line is the answer's frame, parsed once its rows are set
// aside. A 50,000-entry world is twenty megabytes of such text; parsed in one
// call it held the page for over a second.

// Bytes decoded at a time.
const STEP_BYTES = 1 << 16;
// The member a list line opens: its name, at the end of the line.
const OPENS = /"((?:[^"\\]|\\.)*)":\[$/;

/**
 * Steps of taking an answer in from its bytes (a list of Uint8Array chunks);
 * answers the parsed answer. One step decodes 64 KB or parses one row.
 * A row or a frame that is not JSON throws the parser's error.
 */
export function* answerInRows(chunks) {
  const decoder = new TextDecoder();
  const lists = [];
  let rows = null;
  let frame = '';
  let rest = '';
  const take = (line) => {
    if (rows && !line.startsWith(']')) {
      rows.push(JSON.parse(line.endsWith(',') ? line.slice(0, -1) : line));
      return;
    }
    rows = null;
    frame += line;
    const opens = OPENS.exec(line);
    if (opens) {
      rows = [];
      lists.push([JSON.parse(`"${opens[1]}"`), rows]);
    }
  };
  function* lines(text) {
    let from = 0;
    for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', from)) {
      take(text.slice(from, end));
      from = end + 1;
      yield;
    }
    rest = text.slice(from);
  }
  for (const chunk of chunks) {
    for (let at = 0; at < chunk.length; at += STEP_BYTES) {
      yield* lines(rest + decoder.decode(chunk.subarray(at, at + STEP_BYTES), { stream: true }));
      yield;
    }
  }
  take(rest + decoder.decode());
  const answer = JSON.parse(frame);
  for (const [key, list] of lists) answer[key] = list;
  return answer;
}
