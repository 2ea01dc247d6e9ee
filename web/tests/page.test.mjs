// The calculator page used as a person uses it, in headless Chromium: it
// loads without a console error and without the network, a known sphere
// shows the library's bits, every plot is drawn, bad input shows the
// library's message, the address restores the inputs, a download holds the
// numbers shown, a long sweep can be cancelled, and the keyboard reaches
// every control. panels.test.mjs does the same for the population and
// coated-sphere panels.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { loadQuenlite } from '../js/api.mjs';
import { choose, computedAfter, computedCount, curvePixels, openBrowser, openPage, type } from './browser.mjs';
import { bitsOf, pinnedRows } from './pinned_table.mjs';

let session;
let library;
test.before(async () => {
  session = await openBrowser();
  library = await loadQuenlite();
});
test.after(async () => {
  await session?.close();
});

async function shown(page, quantity) {
  return page.locator(`#panel-sphere td[data-quantity="${quantity}"]`).textContent();
}

test('the page loads with no console error and asks nothing of the network', async () => {
  const { page, errors } = await openPage(session);
  await computedAfter(page, 'sphere', 0);
  for (const panel of ['sweep', 'population', 'coated']) {
    await page.click(`#tab-${panel}`);
    await computedAfter(page, panel, 0);
  }
  assert.deepEqual(errors, []);
  assert.deepEqual(session.outside, []);
  assert.match(await page.locator('footer').textContent(), new RegExp(`quenlite ${library.version}`));
  await page.close();
});

test('a sphere typed in shows the pinned bits of the library', async () => {
  const { page, errors } = await openPage(session);
  await computedAfter(page, 'sphere', 0);
  await choose(page, 'sphere', 'size', 'x');
  for (const row of pinnedRows().filter((r) => ['worked example', 'moderate', 'gain medium'].includes(r.regime))) {
    await type(page, 'sphere', 'x', row.x);
    await type(page, 'sphere', 'n', row.mRe);
    await type(page, 'sphere', 'k', row.mIm);
    await type(page, 'sphere', 'nang', row.nang);
    const got = [];
    for (const q of ['qext', 'qsca', 'qback', 'g']) got.push(bitsOf(Number(await shown(page, q))));
    assert.deepEqual(got, row.q, row.regime);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('every plot of both panels is drawn', async () => {
  const { page } = await openPage(session);
  await computedAfter(page, 'sphere', 0);
  for (const plot of ['phase', 'amplitudes', 'polarisation', 'polar']) {
    assert.ok(await curvePixels(page, plot) > 100, `${plot} is blank`);
  }
  await page.click('#tab-sweep');
  await computedAfter(page, 'sweep', 0);
  for (const plot of ['efficiencies', 'asymmetry']) {
    assert.ok(await curvePixels(page, plot) > 100, `${plot} is blank`);
  }
  await page.close();
});

test('bad input shows the library\'s own message, and good input clears it', async () => {
  const { page, errors } = await openPage(session, '?sphere.size=x');
  await computedAfter(page, 'sphere', 0);
  const message = page.locator('#panel-sphere .library-message');
  const cases = [['x', '1e-7', 3], ['x', 'abc', 1], ['n', 'NaN', 2], ['nang', '1', -102], ['nang', '20001', -102]];
  for (const [key, text, code] of cases) {
    await type(page, 'sphere', key, text);
    assert.equal(await message.textContent(),
                 `The library rejected this input: ${library.statusText(code)} (status ${code}).`, `${key} = ${text}`);
    assert.equal(await shown(page, 'qext'), '', 'no number is left showing');
    await type(page, 'sphere', key, key === 'nang' ? '181' : key === 'n' ? '1.33' : '5');
    assert.ok(await message.isHidden());
  }
  // A sweep reaching past the series' term limit: the rejected spheres are
  // counted and the library says why.
  await page.click('#tab-sweep');
  await computedAfter(page, 'sweep', 0);
  await type(page, 'sweep', 'to', '5000');
  assert.match(await page.locator('#panel-sweep .library-message').textContent(),
               new RegExp(`of the spheres were rejected by the library: ${library.statusText(5).replace(/[()|]/g, '\\$&')} \\(status 5\\)`));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the address restores the inputs and the results', async () => {
  const first = await openPage(session);
  await computedAfter(first.page, 'sphere', 0);
  await choose(first.page, 'sphere', 'size', 'diameter');
  await type(first.page, 'sphere', 'diameter', '2.5');
  await type(first.page, 'sphere', 'k', '0.01');
  await first.page.selectOption('#sphere-scale', 'linear');  // redraws only
  const address = first.page.url();
  const qext = await shown(first.page, 'qext');
  await first.page.click('#tab-sweep');
  await computedAfter(first.page, 'sweep', 0);
  await type(first.page, 'sweep', 'points', '77');
  const sweepAddress = first.page.url();

  const second = await openPage(session, address.slice(session.url.length));
  await computedAfter(second.page, 'sphere', 0);
  assert.equal(await second.page.inputValue('#sphere-size'), 'diameter');
  assert.equal(await second.page.inputValue('#sphere-diameter'), '2.5');
  assert.equal(await second.page.inputValue('#sphere-k'), '0.01');
  assert.equal(await second.page.inputValue('#sphere-scale'), 'linear');
  assert.equal(await shown(second.page, 'qext'), qext);

  const third = await openPage(session, sweepAddress.slice(session.url.length));
  await computedAfter(third.page, 'sweep', 0);
  assert.equal(await third.page.getAttribute('#tab-sweep', 'aria-selected'), 'true');
  assert.equal(await third.page.inputValue('#sweep-points'), '77');
  for (const p of [first, second, third]) await p.page.close();
});

test('a download holds the numbers shown', async () => {
  const { page } = await openPage(session, '?sphere.nang=4');
  await computedAfter(page, 'sphere', 0);
  const save = async (file) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[data-download="${file}"]`)]);
    return readFile(await download.path(), 'utf8');
  };
  const csv = (await save('quenlite-sphere.csv')).trim().split('\n').map((line) => line.split(','));
  const cells = await page.locator('#panel-sphere td[data-quantity]').allTextContents();
  assert.deepEqual(csv[1], cells);
  assert.equal(csv[0].length, cells.length);

  const json = JSON.parse(await save('quenlite-sphere.json'));
  assert.deepEqual(json.rows[0], cells.map(Number));
  assert.equal(json.quenlite, library.version);

  const angles = JSON.parse(await save('quenlite-sphere-angles.json'));
  assert.equal(angles.rows.length, 2 * 4 - 1);
  assert.deepEqual(angles.rows.map((r) => r[0]), [0, 30, 60, 90, 120, 150, 180]);
  // The amplitudes are the library's floats, to the bit.
  const x = Number(cells[0]);
  const direct = library.mie(x, Number(cells[1]), Number(cells[2]), 4);
  assert.deepEqual(angles.rows.map((r) => bitsOf(r[1])), Array.from(direct.s1Re, bitsOf));

  await page.click('#tab-sweep');
  await computedAfter(page, 'sweep', 0);
  const sweep = (await save('quenlite-sweep.csv')).trim().split('\n');
  assert.equal(sweep.length, 1 + 500);
  await page.close();
});

test('a long sweep shows its progress and can be cancelled', async () => {
  const { page, errors } = await openPage(session, '?panel=sweep');
  await computedAfter(page, 'sweep', 0);
  await page.selectOption('#sweep-spacing', 'linear');
  await page.fill('#sweep-to', '2000');
  await page.fill('#sweep-points', '400000');
  await page.locator('#panel-sweep .state', { hasText: / of 400000$/ }).waitFor();
  assert.ok(await page.locator('#panel-sweep progress').isVisible());
  assert.ok(await page.evaluate(() => document.querySelector('#panel-sweep progress').value > 0));
  await page.click('#sweep-cancel');
  await page.locator('#panel-sweep .state', { hasText: 'Cancelled' }).waitFor({ timeout: 2000 });
  assert.ok(await page.isDisabled('#sweep-cancel'));
  // The page goes on working.
  const before = await computedCount(page, 'sweep');
  await page.fill('#sweep-points', '50');
  await computedAfter(page, 'sweep', before);
  assert.match(await page.locator('#panel-sweep .state').textContent(), /^50 spheres/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('every control has a label and the keyboard reaches the panels', async () => {
  const { page } = await openPage(session);
  await computedAfter(page, 'sphere', 0);
  for (const panel of ['sweep', 'population', 'coated']) {
    await page.click(`#tab-${panel}`);
    await computedAfter(page, panel, 0);
  }
  const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, textarea')]
    .filter((c) => c.labels.length === 0).map((c) => c.id));
  assert.deepEqual(unlabelled, []);
  await page.focus('#tab-sweep');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-sphere');
  assert.ok(await page.isVisible('#panel-sphere'));
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-coated');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-population');
  // Tab moves from the tab into the panel's first field, and on through
  // its fields in order.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'population-distribution');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'population-size');
  await page.close();
});
