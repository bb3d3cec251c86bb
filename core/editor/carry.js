// The private drag types of the window: a version carried out of the History
// panel, and a chapter or scene row carried in the spine.

/** Payload: JSON {paragraphId, seq, text}. */
export const VERSION_MIME = 'application/x-quirel-version';
/** Payload: the row's id. */
export const SPINE_MIME = 'application/x-quirel-spine';
