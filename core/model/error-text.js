// Failures reach the writer as text, whatever shape they were thrown in: the
// bridge throws the native side's text, the page throws Errors.

/** The text of a failure: its message, or the value itself. */
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

/**
 * The text of a failure as a whole sentence that more words can follow: the
 * native side's sentences end in their own stop, the engine's do not, and
 * either way exactly one stop ends it.
 */
export function errorSentence(error) {
  const text = errorText(error).trimEnd();
  return /[.!?…][”’"')\]]*$/u.test(text) ? text : `${text}.`;
}
