// A text as an SQL literal, for the fixtures these tests write with the
// sqlite3 tool, which takes no bound values: their own words, quotes doubled.
export const sqlText = (s) => `'${String(s).replace(/'/g, "''")}'`;
