// A failure's text with more words after it: one stop between them, whether
// the native side's sentence brought its own or the engine's words did not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { errorSentence } from '../../core/model/error-text.js';

test('a failure followed by more words ends in exactly one stop', () => {
  const rows = [
    ['disk full', 'disk full.'],
    [new Error('database is locked'), 'database is locked.'],
    [
      'Another program holds a lock on “/b/Harbour.quirel”. Close that program, then try again.',
      'Another program holds a lock on “/b/Harbour.quirel”. Close that program, then try again.',
    ],
    [new Error('Saved by a newer Quirel. Update Quirel to open it. '), 'Saved by a newer Quirel. Update Quirel to open it.'],
    ['Unknown link type: “x”.', 'Unknown link type: “x”.'],
    ['It said “stop.”', 'It said “stop.”'],
    ['Really?', 'Really?'],
    ['Waiting…', 'Waiting…'],
    ['/b/Harbour.quirel not found.', '/b/Harbour.quirel not found.'],
    ['named “Harbour”', 'named “Harbour”.'],
  ];
  for (const [error, sentence] of rows) assert.equal(errorSentence(error), sentence, String(error));
});
