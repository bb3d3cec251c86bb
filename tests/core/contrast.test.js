// Every built-in palette keeps its words readable and its controls visible:
// the token pairs the style sheets draw one on the other, weighed by the
// contrast ratio of relative luminances. Words need 4.5:1; a control's state,
// a caret, a selection or a mark on the words needs 3:1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { THEMES } from '../../shell/theme/themes.js';

function channels(colour) {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour);
  assert.ok(hex, `${colour} is a six-digit colour`);
  return [0, 2, 4].map((i) => parseInt(hex[1].slice(i, i + 2), 16));
}

const linear = (c) => {
  const s = c / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
};
const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);

function ratio(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// A colour is a token, or [token, percent, token]: the style sheet's
// color-mix(in srgb, first percent%, second).
function paint(tokens, colour) {
  if (typeof colour === 'string') return channels(tokens[colour]);
  const [first, share, second] = colour;
  const a = paint(tokens, first);
  const b = paint(tokens, second);
  return a.map((c, i) => Math.round((c * share + b[i] * (100 - share)) / 100));
}

const WORDS = 4.5;
const STATE = 3;

// [what is drawn, on what, the least ratio, where the writer sees it]
const PAIRS = [
  ['--chrome-ink', '--chrome', WORDS, 'title bar, sheets'],
  ['--chrome-ink', '--chrome-side', WORDS, 'chapter names, panels'],
  ['--chrome-ink', '--chrome-raised', WORDS, 'menus, sheets'],
  ['--chrome-ink-dim', '--chrome', WORDS, 'dates, hints'],
  ['--chrome-ink-dim', '--chrome-side', WORDS, 'counts in the side columns'],
  ['--chrome-ink-dim', '--chrome-raised', WORDS, 'notes in sheets and menus'],
  ['--accent', '--chrome', WORDS, 'a pressed choice such as “This chapter”'],
  ['--accent', '--chrome-side', WORDS, 'the current chapter, a selected History time'],
  ['--accent', '--chrome-raised', WORDS, 'pressed buttons in sheets'],
  ['--chrome-ink', ['--accent', 16, '--chrome'], WORDS, 'the main button of a sheet'],
  ['--chrome-ink', ['--accent', 26, '--chrome'], WORDS, 'a main button asking “Yes”'],
  ['--chrome-ink', ['--accent', 18, '--chrome-raised'], WORDS, 'the highlighted row of the \\ menu'],
  ['--misspelt', '--chrome', WORDS, 'the title bar’s trouble sentence'],
  ['--paper-ink', '--paper', WORDS, 'the writing'],
  ['--paper-ink', '--paper-raised', WORDS, 'the comparison card’s buttons'],
  ['--paper-ink', '--paper-pick', WORDS, 'a picked-out row'],
  ['--paper-ink', '--diff-added', WORDS, 'words added since a version'],
  ['--paper-dim', '--paper', WORDS, 'scene breaks'],
  ['--paper-dim', '--paper-raised', WORDS, 'an earlier version’s words'],
  ['--diff-cut', '--paper-raised', WORDS, 'words removed since a version'],
  ['--ghost', '--paper', WORDS, 'removed paragraphs'],
  ['--mark', '--paper', WORDS, 'reading marks on the words'],
  ['--paper', '--mark', WORDS, 'the figure in a marks badge'],
  ['--mark', '--chrome-raised', WORDS, 'who marked, in the mark note'],
  [['--mark', 70, '--chrome-ink'], '--chrome-side', WORDS, 'words a mark adds, in the Marks panel'],
  ['--mark', '--chrome', STATE, 'the title bar’s proof button when on'],
  ['--paper', '--accent', WORDS, 'selected words'],
  ['--accent', '--paper', WORDS, '“Show changes” pressed; the caret'],
  ['--paper-ink', ['--accent', 14, '--paper'], WORDS, '“Use this version”'],
  ['--misspelt', '--paper', STATE, 'the spelling underline'],
  ['--diff-added-line', '--paper', STATE, 'the underline under added words'],
  ['--diff-cut-line', '--paper-raised', STATE, 'the strike through removed words'],
];

test('every built-in palette reaches 4.5:1 for words and 3:1 for states, selections and marks', () => {
  const short = [];
  for (const theme of Object.values(THEMES)) {
    for (const [fg, bg, least, where] of PAIRS) {
      const r = ratio(paint(theme.tokens, fg), paint(theme.tokens, bg));
      if (r < least) short.push(`${theme.id}: ${JSON.stringify(fg)} on ${JSON.stringify(bg)} is ${r.toFixed(2)}:1 (${where})`);
    }
  }
  assert.deepEqual(short, []);
});

test('the ratio itself: black on white is 21:1, a colour on itself 1:1, and a mix lies between its ends', () => {
  assert.equal(ratio([0, 0, 0], [255, 255, 255]), 21);
  assert.equal(ratio([119, 119, 119], [119, 119, 119]), 1);
  // The grey that the usual guidance gives as the lightest for words on white.
  assert.ok(Math.abs(ratio([118, 118, 118], [255, 255, 255]) - 4.54) < 0.01);
  assert.deepEqual(paint({ '--a': '#000000', '--b': '#ffffff' }, ['--a', 25, '--b']), [191, 191, 191]);
});

// The declarations of the rule whose selector list holds `selector` exactly
// (the last such rule wins, as in the cascade), read from a style sheet.
function rule(sheet, selector) {
  const text = readFileSync(new URL(`../../shell/${sheet}`, import.meta.url), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  let found = null;
  for (const m of text.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const selectors = m[1].split(',').map((x) => x.trim());
    if (!selectors.includes(selector)) continue;
    found = { ...found };
    for (const decl of m[2].split(';')) {
      const at = decl.indexOf(':');
      if (at > 0) found[decl.slice(0, at).trim()] = decl.slice(at + 1).trim();
    }
  }
  assert.ok(found, `${sheet} has a rule for ${selector}`);
  return found;
}

// The colour a declaration paints with: one token, or a mix of a token with
// another or with transparent (which shows `under`).
function token(decls, property, what, under = null) {
  const value = decls[property] ?? '';
  const one = /^var\((--[a-z-]+)\)$/.exec(value);
  if (one) return one[1];
  const mix = /^color-mix\(in srgb, var\((--[a-z-]+)\) (\d+)%, (?:var\((--[a-z-]+)\)|transparent)\)$/.exec(value);
  assert.ok(mix && (mix[3] || under), `${what} sets ${property} to a token or a mix of one, not ${value}`);
  return [mix[1], Number(mix[2]), mix[3] ?? under];
}

test('what the style sheets draw where the writer met too little contrast', () => {
  const selection = rule('shell.css', '#page .writing ::selection');
  const scope = rule('history/panels.css', '.roll-scope .sheet-button[aria-pressed="true"]');
  const sheetButton = rule('shell.css', '.sheet-button');
  const card = rule('writing/writing.css', '#page .writing .was');
  const drawn = [
    [token(selection, 'background', 'a selection'), '--paper', STATE, 'a selection against the paper'],
    [token(selection, 'color', 'a selection'), token(selection, 'background', 'a selection'), WORDS, 'selected words'],
    [token(scope, 'color', 'a pressed scope'), token(sheetButton, 'background', 'a sheet button'), WORDS, '“This chapter” pressed'],
    [token(scope, 'border-color', 'a pressed scope'), token(sheetButton, 'background', 'a sheet button'), STATE, 'its edge'],
    [token(card, 'color', 'the card'), token(card, 'background', 'the card'), WORDS, 'an earlier version’s words'],
    [token(rule('writing/writing.css', '#page .writing .diff-cut'), 'color', 'removed words'), token(card, 'background', 'the card'), WORDS, 'removed words'],
    ['--paper-ink', token(rule('writing/writing.css', '#page .writing .diff-added'), 'background', 'added words'), WORDS, 'added words'],
    [token(rule('history/panels.css', '.hist-row.is-off-road .hist-text'), 'color', 'an off-road version', '--chrome-side'), '--chrome-side', WORDS, 'a version off the line shown'],
  ];
  const short = [];
  for (const theme of Object.values(THEMES)) {
    for (const [fg, bg, least, where] of drawn) {
      const r = ratio(paint(theme.tokens, fg), paint(theme.tokens, bg));
      if (r < least) short.push(`${theme.id}: ${JSON.stringify(fg)} on ${bg} is ${r.toFixed(2)}:1 (${where})`);
    }
  }
  assert.deepEqual(short, []);
});

// The colour of the edge a box-shadow draws, when it draws one in a token.
function edge(decls) {
  const m = /^inset(?: -?\d+(?:px)?){2,4} var\((--[a-z-]+)\)$/.exec(decls['box-shadow'] ?? '');
  return m ? m[1] : null;
}

test('the chosen menu row (the one the keys are on) stands out from its menu by 3:1, and its words and hints stay readable', () => {
  const menu = rule('shell.css', '.menu');
  const slash = rule('history/panels.css', '#page .writing .slash');
  const hint = token(rule('shell.css', '.menu-hint'), 'color', 'a menu hint');
  // [the menu, the row's state, its label, its hint, where]
  const rows = [
    ...['.menu-row:focus'].map((state) => [
      menu, rule('shell.css', state), token(menu, 'color', 'a menu'), hint, `a title-bar menu row, ${state}`,
    ]),
    ...['.context-menu:not(:focus-within) .cm-item:hover:not(:disabled)', '.cm-item:focus'].map((state) => [
      rule('shell.css', '.context-menu'), rule('shell.css', state), token(rule('shell.css', '.context-menu'), 'color', 'the right-click menu'),
      token(rule('shell.css', '.cm-hint'), 'color', 'a right-click hint'), `a right-click menu row, ${state}`,
    ]),
    ...['.slash-item.is-on'].map((state) => [
      slash, rule('history/panels.css', `#page .writing ${state}`), token(slash, 'color', 'the \\ menu'),
      token(rule('history/panels.css', `#page .writing ${state} .slash-hint`), 'color', 'a key hint'), `the \\ menu's row, ${state}`,
    ]),
    // The Lore panel's ⋯ menu: its words are the panel's.
    [rule('lore/lore-panel.css', '.lore-menu'), rule('lore/lore-panel.css', '.lore-menu-item:focus'), '--chrome-ink', '--chrome-ink', 'the Lore ⋯ menu row'],
  ];
  const short = [];
  for (const theme of Object.values(THEMES)) {
    const see = (c) => paint(theme.tokens, c);
    for (const [box, state, label, keys, where] of rows) {
      const under = token(box, 'background', 'a menu');
      const tint = token(state, 'background', where, under);
      const mark = edge(state);
      const apart = Math.max(ratio(see(tint), see(under)), mark ? Math.min(ratio(see(mark), see(under)), ratio(see(mark), see(tint))) : 0);
      if (apart < STATE) short.push(`${theme.id}: ${where} stands out by ${apart.toFixed(2)}:1`);
      for (const [ink, what] of [[label, 'label'], [keys, 'hint']]) {
        const r = ratio(see(ink), see(tint));
        if (r < WORDS) short.push(`${theme.id}: ${where}, its ${what} is ${r.toFixed(2)}:1`);
      }
    }
  }
  assert.deepEqual(short, []);
});
