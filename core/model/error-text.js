// Failures reach the writer as text, whatever shape they were thrown in: the
// bridge throws the native side's text, the page throws Errors.

/** The text of a failure: its message, or the value itself. */
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
