import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './support/browser.js';
import { servePage } from './support/page-server.js';

const ENTRY = new URL('./fixtures/date-picker-page.js', import.meta.url);

const MONTHS = [
  { name: 'Thaw', days: 30 },
  { name: 'Bloom', days: 30 },
];
const shape = (more = {}) => ({
  secondsPerMinute: 60,
  minutesPerHour: 60,
  hoursPerDay: 24,
  months: MONTHS,
  leapRules: [{ every: 4, days: 1, month: 1 }],
  calendars: [
    { id: 'sun', name: 'Sun Count', yearOne: 1, eras: [{ id: 'first', name: 'First Age', abbr: 'FA', from: 1, to: 499 }, { id: 'late', name: 'Late Age', abbr: 'LA', from: 500 }] },
    { id: 'moon', name: 'Moon Count', yearOne: 101 },
  ],
  weekdays: Array.from({ length: 10 }, (_, i) => `Day${i}`),
  ...more,
});
const WORLDS = [
  { id: 'ember', name: 'Ember <i>x</i>', shape: shape(), trail: [{ id: 'sys', name: 'Cinder <b>Reach</b>' }] },
  { id: 'plain', name: 'Plain', shape: shape({ weekdays: [], leapRules: [], calendars: [{ id: 'p', name: 'Plain Count', yearOne: 1 }] }), trail: [] },
  { id: 'broken', name: 'Bent', shape: { months: [] }, trail: [] },
];
const day = (year, month, d, calendar = 'sun', more = {}) => ({ world: 'ember', date: { calendar, year, month, day: d, ...more }, precision: 'day' });

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await servePage({ entry: ENTRY, body: '<button id="anchor">Date</button>' });
});
after(async () => {
  await server?.close();
  await browser?.close();
});

async function openPicker(t, options) {
  const page = await browser.newPage();
  t.after(() => page.close());
  await page.goto(server.url);
  await page.waitForFunction(() => globalThis.ready === true);
  const opened = await page.evaluate((o) => globalThis.openPicker(o), { worlds: WORLDS, worldId: 'ember', time: true, ...options });
  assert.equal(opened, true);
  await page.waitForSelector('.dp');
  return page;
}
const text = (page, sel) => page.locator(sel).first().textContent();
const trouble = (page) => text(page, '.dp-trouble');

test('weekdays: ten named columns, or seven without names; names from the world are text', async (t) => {
  const page = await openPicker(t, { sides: [{ label: 'Starts', noun: 'Start', value: day(1, 0, 1) }] });
  const heads = await page.locator('.dp-wd').allTextContents();
  assert.deepEqual(heads, Array.from({ length: 10 }, () => 'Da'));
  assert.equal(await page.locator('.dp-days').evaluate((g) => getComputedStyle(g).gridTemplateColumns.split(' ').length), 10);
  await page.click('.dp-era');
  await page.waitForSelector('.dp-sub');
  assert.equal(await page.locator('.dp b, .dp i').count(), 0);
  assert.ok((await page.locator('.dp-eras').textContent()).includes('Cinder <b>Reach</b>'));
  assert.ok((await page.locator('.dp-eras').textContent()).includes('Its calendar needs fixing before a date can be read in it.'));
  assert.ok((await page.locator('.dp-eras').textContent()).includes('no eras'));
  await page.fill('.dp-sub .dp-find', 'plain count');
  assert.equal(await page.locator('.dp-eras .dp-row:not([hidden])').count(), 1);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.dp-sub', { state: 'detached' });
  assert.equal(await page.locator('.dp-wd').count(), 0);
  assert.equal(await page.locator('.dp-days').evaluate((g) => getComputedStyle(g).gridTemplateColumns.split(' ').length), 7);
});

test('years: leap +1 in the month list, stepping back from 1 to −1, a year outside its era, another calendar', async (t) => {
  const page = await openPicker(t, { sides: [{ label: 'Starts', noun: 'Start', value: day(4, 1, 3) }] });
  assert.equal(await page.locator('.dp-day').count(), 31);
  await page.click('.dp-month');
  await page.waitForSelector('.dp-months');
  assert.deepEqual(await page.locator('.dp-months .dp-row-more').allTextContents(), ['30 days', '31 days · leap +1']);
  // Arrows move round the list; Escape closes the list and leaves the picker.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Bloom31 days · leap +1');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Thaw30 days');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.dp-sub', { state: 'detached' });
  assert.equal(await page.locator('.dp').count(), 1);

  // From year 1 of the world, a year back is −1 (outside both eras).
  await page.fill('.dp-year', '1');
  await page.keyboard.press('Enter');
  await page.click('[aria-label="Previous year"]');
  assert.equal(await page.inputValue('.dp-year'), '-1');
  assert.equal(await text(page, '.dp-era-name'), 'No era');
  await page.click('[aria-label="Next year"]');
  assert.equal(await page.inputValue('.dp-year'), '1');

  await page.fill('.dp-year', '500');
  await page.keyboard.press('Enter');
  assert.equal(await trouble(page), 'First Age has no year 500.');
  await page.fill('.dp-year', '0');
  await page.keyboard.press('Enter');
  assert.equal(await trouble(page), 'Enter a whole year. There is no year 0.');

  // Year 150, Bloom; the Moon Count reads it as its year 50, same month.
  await page.fill('.dp-year', '150');
  await page.keyboard.press('Enter');
  await page.click('.dp-era');
  await page.click('.dp-eras .dp-row:has-text("Moon Count")');
  assert.equal(await page.inputValue('.dp-year'), '50');
  assert.equal(await text(page, '.dp-month'), 'Bloom ▾');
  await page.click('.dp-day >> text="7"');
  await page.click('.dp-done');
  await page.waitForFunction(() => globalThis.picked !== null);
  assert.deepEqual(await page.evaluate(() => globalThis.picked), [{ world: 'ember', date: { calendar: 'moon', year: 50, month: 1, day: 7 }, precision: 'day' }]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'anchor');
});

test('Done: untouched ends come back as they came, times are checked, an end before its start is refused', async (t) => {
  const monthOnly = { world: 'ember', date: { calendar: 'sun', year: 30, month: 1 }, precision: 'month' };
  const page = await openPicker(t, { sides: [{ label: 'Starts', noun: 'Start', value: monthOnly }, { label: 'Ends', noun: 'End', value: null, optional: true }] });
  assert.equal(await text(page, '.dp-card-label >> nth=1'), 'Ends (optional)');
  await page.click('.dp-done');
  await page.waitForFunction(() => globalThis.picked !== null);
  assert.deepEqual(await page.evaluate(() => globalThis.same), [true, true]);

  const second = await openPicker(t, { sides: [{ label: 'Starts', noun: 'Start', value: null }, { label: 'Ends', noun: 'End', value: null, optional: true }] });
  await second.fill('.dp-year', '12');
  await second.keyboard.press('Enter');
  await second.click('.dp-day >> text="10"');
  // Setting the start of an unset span lights the end card.
  assert.equal(await second.locator('.dp-card.is-lit .dp-card-label').textContent(), 'Ends (optional)');
  await second.click('.dp-day >> text="4"');
  await second.click('.dp-done');
  assert.equal(await trouble(second), 'End is before start.');
  assert.equal(await second.locator('.dp').count(), 1);
  await second.click('.dp-day >> text="12"');
  await second.click('.dp-card >> nth=0');
  await second.fill('[aria-label="Hour"]', '24');
  await second.click('.dp-done');
  assert.equal(await trouble(second), 'Starts: type an hour from 0 to 23.');
  await second.fill('[aria-label="Hour"]', '9');
  await second.fill('[aria-label="Minute"]', '');
  assert.equal(await text(second, '.dp-card-line'), 'Thaw · Day 10 · 09:00');
  // Two ends on one world: the age row shows the whole years between them.
  assert.equal(await second.inputValue('.dp-age'), '0');
  await second.click('.dp-done');
  await second.waitForFunction(() => globalThis.picked !== null);
  assert.deepEqual(await second.evaluate(() => globalThis.picked), [
    { world: 'ember', date: { calendar: 'sun', year: 12, month: 0, day: 10, hour: 9, minute: 0 }, precision: 'minute' },
    { world: 'ember', date: { calendar: 'sun', year: 12, month: 0, day: 12 }, precision: 'day' },
  ]);
});

test('the age row and closing: Escape, the dim area', async (t) => {
  const born = day(1400, 0, 5);
  const page = await openPicker(t, { sides: [{ label: 'Born', noun: 'Birth', value: born }, { label: 'Died', noun: 'Death', value: null, optional: true }], focus: 1 });
  assert.equal(await text(page, '.dp-agerow .dp-label'), 'Age');
  assert.equal(await text(page, '.dp-agerow .dp-hint'), 'after the birth date');
  await page.fill('.dp-age', '64');
  await page.click('.dp-set');
  assert.equal(await text(page, '.dp-card-year >> nth=1'), '965 LA');
  assert.equal(await text(page, '.dp-card-line >> nth=1'), 'Thaw · Day 5');
  await page.fill('.dp-age', 'x');
  await page.click('.dp-set');
  assert.equal(await trouble(page), 'Type a whole number of years.');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.dp', { state: 'detached' });
  assert.equal(await page.evaluate(() => [globalThis.closedCount, globalThis.picked]).then((x) => JSON.stringify(x)), '[1,null]');

  const other = await openPicker(t, { sides: [{ label: 'Born', value: null }, { label: 'Died', value: null, optional: true }] });
  assert.equal(await text(other, '.dp-agerow .dp-hint'), 'Set the other date first.');
  assert.equal(await other.locator('.dp-age').isDisabled(), true);
  await other.mouse.click(5, 5);
  await other.waitForSelector('.dp', { state: 'detached' });
});

test('stepping months keeps the picker and its arrows where they are, so a second click steps again', async (t) => {
  const uneven = shape({
    months: [{ name: 'Short', days: 8 }, { name: 'Long', days: 40 }, { name: 'Middle', days: 20 }],
    leapRules: [],
    weekdays: ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'],
    calendars: [{ id: 'u', name: 'Uneven Count', yearOne: 1 }],
  });
  const page = await openPicker(t, {
    worlds: [{ id: 'uneven', name: 'Uneven', shape: uneven, trail: [] }],
    worldId: 'uneven',
    time: false,
    sides: [{ label: 'Starts', noun: 'Start', value: null }],
  });
  const place = () => page.evaluate(() => {
    const r = (el) => {
      const b = el.getBoundingClientRect();
      return [b.left, b.top, b.width, b.height].map(Math.round);
    };
    return { box: r(document.querySelector('.dp')), next: r(document.querySelector('[aria-label="Next month"]')) };
  });
  const month = () => text(page, '.dp-month');
  const before = await place();
  const [x, y] = [before.next[0] + before.next[2] / 2, before.next[1] + before.next[3] / 2];
  assert.match(await month(), /Short/);
  await page.mouse.click(x, y);
  await page.waitForFunction(() => document.querySelector('.dp-month').textContent.includes('Long'));
  assert.deepEqual(await place(), before);
  await page.mouse.click(x, y);
  await page.waitForFunction(() => document.querySelector('.dp-month').textContent.includes('Middle'));
  assert.deepEqual(await place(), before);
  assert.equal(await page.locator('.dp-day[aria-pressed="true"]').count(), 0);
});
