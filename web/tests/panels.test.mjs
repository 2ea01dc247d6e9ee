// The population and coated-sphere panels used as a person uses them, in
// headless Chromium: typed inputs show the library's numbers (those of the
// API under node, whose bits bits.test.mjs checks against the native
// library), every plot is drawn, bad input shows the library's message,
// the address restores the inputs, a download holds the numbers shown, and
// a long population shows its progress and can be cancelled.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { loadQuenlite } from '../js/api.mjs';
import { formatDerived, formatError } from '../js/format.mjs';
import { choose, computedAfter, computedCount, curvePixels, openBrowser, openPage, type } from './browser.mjs';
import { bitsOf } from './pinned_table.mjs';

let session;
let library;
test.before(async () => {
  session = await openBrowser();
  library = await loadQuenlite();
});
test.after(async () => {
  await session?.close();
});

const cell = (page, quantity, w = 0) =>
  page.locator(`#panel-population td[data-quantity="${quantity}"][data-wavelength="${w}"]`).textContent();
const errorCell = (page, quantity, w = 0) =>
  page.locator(`#panel-population td[data-error="${quantity}"][data-wavelength="${w}"]`).textContent();
const evenly = (n) => Array.from({ length: n }, (_, i) => (n === 1 ? 0 : (180 * i) / (n - 1)));

async function save(page, file) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[data-download="${file}"]`)]);
  return readFile(await download.path(), 'utf8');
}

// The panel's shown values and errors against the API's for the same
// population, for every wavelength.
async function assertShows(page, request, what) {
  const r = library.population(request);
  for (let w = 0; w < r.wavelengths; ++w) {
    for (const name of ['cExt', 'cSca', 'cBack', 'ssa', 'g', 'lidarRatio']) {
      assert.equal(await cell(page, name, w), formatDerived(r[name][w]), `${what}: ${name} at wavelength ${w}`);
      assert.equal(await errorCell(page, name, w), formatError(r.error[name][w]), `${what}: error of ${name}`);
    }
    assert.equal(await cell(page, 'spheres', w), formatDerived(r.spheresEvaluated[w]), `${what}: spheres`);
  }
  return r;
}

test('typed populations show the library\'s values and errors', async () => {
  const { page, errors } = await openPage(session, '?panel=population&population.angles=19&population.moments=8');
  await computedAfter(page, 'population', 0);
  // The default cloud absorbs nothing: no absorption and an albedo of 1.
  assert.equal(await cell(page, 'cAbs'), '0');
  assert.equal(await cell(page, 'ssa'), '1');
  const base = { mRe: 1.33, mIm: 0, medium: 1, angles: evenly(19), moments: 8, rtol: 1e-3, bulk: { concentration: 100 } };
  await assertShows(page, { ...base, distribution: { family: 'lognormal', rMedian: 1, sigmaG: 1.5 }, wavelengths: 0.55 },
                    'the default cloud');

  await type(page, 'population', 'k', '0.01');
  await type(page, 'population', 'wavelength', '0.44 0.87');
  await assertShows(page, { ...base, mIm: 0.01, distribution: { family: 'lognormal', rMedian: 1, sigmaG: 1.5 },
                            wavelengths: [0.44, 0.87] }, 'an absorbing spectrum');

  await choose(page, 'population', 'distribution', 'gamma');
  await choose(page, 'population', 'size', 'diameter');
  await type(page, 'population', 'dEff', '1.2');
  const gamma = await assertShows(page, { ...base, mIm: 0.01, distribution: { family: 'gamma', rEff: 0.6, vEff: 0.1 },
                                          wavelengths: [0.44, 0.87] }, 'a gamma mode given by diameter');
  const r = library.distribution({ family: 'gamma', rEff: 0.6, vEff: 0.1 });
  assert.equal(await page.locator('#panel-population td[data-quantity="rEff"]').textContent(), formatDerived(r.rEff));
  assert.equal(await cell(page, 'bExt', 1), formatDerived(100 * gamma.cExt[1]), 'Mm-1 from cm-3 and um^2');

  // Sizer bins by edges, as numbers per bin: their total is the
  // concentration.
  await choose(page, 'population', 'distribution', 'bins');
  await choose(page, 'population', 'binValues', 'dN');
  await type(page, 'population', 'bins', 'lower, upper, count\n0.2, 0.3, 50\n0.3, 0.5, 20\n0.5, 0.8, 5');
  await assertShows(page, { ...base, mIm: 0.01, wavelengths: [0.44, 0.87], bulk: { concentration: 75 },
                            distribution: { family: 'bins', sizes: [0.2, 0.3, 0.5, 0.8], values: [50, 20, 5],
                                            layout: 'edges', sizeKind: 'diameter', valueKind: 'dN' } },
                    'bins from their edges');
  assert.equal(await page.locator('#panel-population td[data-quantity="concentration"]').textContent(), '75');
  assert.deepEqual(errors, []);
  await page.close();
});

test('bins read from a CSV file are the bins pasted', async (t) => {
  const dir = await mkdtemp(join(tmpdir(), 'quenlite-bins-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const file = join(dir, 'sizer.csv');
  await writeFile(file, 'diameter_um;dN/dlog10D\r\n0.12;300\r\n0.18;900\r\n0.27;400\r\n0.4;60\r\n');
  const { page } = await openPage(session, '?panel=population&population.distribution=bins&population.size=diameter' +
                                           '&population.angles=0&population.moments=0');
  await computedAfter(page, 'population', 0);
  const before = await computedCount(page, 'population');
  await page.setInputFiles('#population-binsFile', file);
  await computedAfter(page, 'population', before);
  assert.equal(await page.inputValue('#population-bins'), 'diameter_um;dN/dlog10D\n0.12;300\n0.18;900\n0.27;400\n0.4;60');
  const distribution = { family: 'bins', sizes: [0.12, 0.18, 0.27, 0.4], values: [300, 900, 400, 60],
                         layout: 'midpoints', sizeKind: 'diameter', valueKind: 'dN/dlog10D' };
  await assertShows(page, { distribution, mRe: 1.33, mIm: 0, medium: 1, angles: [], moments: 0, rtol: 1e-3,
                            wavelengths: 0.55, bulk: { concentration: library.distribution(distribution).number } },
                    'bins from a file');
  await page.close();
});

test('a coated sphere typed in shows the library\'s bits', async () => {
  const { page, errors } = await openPage(session, '?panel=coated');
  await computedAfter(page, 'coated', 0);
  await choose(page, 'coated', 'size', 'diameter');
  await type(page, 'coated', 'coreDiameter', '0.25');
  await type(page, 'coated', 'diameter', '0.8');
  await type(page, 'coated', 'shellK', '0.002');
  await type(page, 'coated', 'nang', '7');
  const k = 2 * Math.PI / 0.55;
  const direct = library.coated(k * 0.125, k * 0.4, { mRe: 1.95, mIm: 0.79 }, { mRe: 1.45, mIm: 0.002 }, 7);
  const shown = async (q) => Number(await page.locator(`#panel-coated td[data-quantity="${q}"]`).textContent());
  for (const q of ['qext', 'qsca', 'qback', 'g']) assert.equal(bitsOf(await shown(q)), bitsOf(direct[q]), q);
  assert.equal(bitsOf(await shown('x')), bitsOf(direct.x));
  const angles = JSON.parse(await save(page, 'quenlite-coated-angles.json'));
  assert.deepEqual(angles.rows.map((row) => bitsOf(row[3])), Array.from(direct.s2Re, bitsOf));
  assert.deepEqual(errors, []);
  await page.close();
});

test('every plot of the new panels is drawn', async () => {
  const { page } = await openPage(session, '?panel=population&population.wavelength=0.44+0.55+0.87&population.k=0.01' +
                                           '&population.moments=16');
  await computedAfter(page, 'population', 0);
  for (const plot of ['F11', 'ratios', 'moments', 'distribution', 'spectrum']) {
    assert.ok(await curvePixels(page, plot, 'population') > 100, `${plot} is blank`);
  }
  // Another wavelength's phase matrix redraws the plot.
  const before = await curvePixels(page, 'F11', 'population');
  await page.selectOption('#population-show', '2');
  assert.ok(await curvePixels(page, 'F11', 'population') > 100);
  assert.notEqual(await curvePixels(page, 'F11', 'population'), before);
  await page.click('#tab-coated');
  await computedAfter(page, 'coated', 0);
  for (const plot of ['phase', 'amplitudes', 'polarisation', 'polar']) {
    assert.ok(await curvePixels(page, plot, 'coated') > 100, `${plot} is blank`);
  }
  await page.close();
});

test('bad input shows the library\'s own message, and good input clears it', async () => {
  const { page, errors } = await openPage(session, '?panel=population&population.angles=19');
  await computedAfter(page, 'population', 0);
  const message = page.locator('#panel-population .library-message');
  const cases = [['sigmaG', '0.9', -123, '1.5'], ['rtol', '5', -149, '0.001'], ['wavelength', '0.55 abc', -140, '0.55'],
                 ['medium', '0', -148, '1'], ['k', '-0.1', -141, '0'], ['moments', '-1', -151, '16'],
                 ['concentration', '-5', -156, '100']];
  for (const [key, text, code, good] of cases) {
    await type(page, 'population', key, text);
    assert.equal(await message.textContent(),
                 `The library rejected this input: ${library.statusText(code)} (status ${code}).`, `${key} = ${text}`);
    assert.equal(await page.locator('#panel-population td[data-quantity]').count(), 0, 'no number is left showing');
    await type(page, 'population', key, good);
    assert.ok(await message.isHidden());
  }
  // Bins the library refuses (sizes not increasing), and text that is not
  // bins at all, which the page itself explains.
  await choose(page, 'population', 'distribution', 'bins');
  await type(page, 'population', 'bins', '0.3, 10\n0.2, 10');
  assert.equal(await message.textContent(),
               `The library rejected this input: ${library.statusText(-133)} (status -133).`);
  await type(page, 'population', 'bins', '0.1, 10\n0.2, ten');
  assert.equal(await message.textContent(), 'Error: line 2 of the bins ("0.2, ten") is not two or three numbers');

  await page.click('#tab-coated');
  await computedAfter(page, 'coated', 0);
  await type(page, 'coated', 'coreRadius', '0.6');  // larger than the outer radius
  assert.equal(await page.locator('#panel-coated .library-message').textContent(),
               `The library rejected this input: ${library.statusText(8)} (status 8).`);
  assert.equal(await page.locator('#panel-coated td[data-quantity="qext"]').textContent(), '');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the address restores the inputs and the results', async () => {
  const first = await openPage(session, '?panel=population&population.moments=16');
  await computedAfter(first.page, 'population', 0);
  await choose(first.page, 'population', 'distribution', 'gamma');
  await type(first.page, 'population', 'vEff', '0.2');
  await type(first.page, 'population', 'wavelength', '0.5 0.6');
  await type(first.page, 'population', 'angles', '37');
  const before = await computedCount(first.page, 'population');
  await first.page.check('#population-expansion');
  await computedAfter(first.page, 'population', before);
  const address = first.page.url();
  const shown = await first.page.locator('#panel-population td[data-quantity]').allTextContents();
  const alpha2 = await first.page.locator('#panel-population td[data-column="alpha2"]').allTextContents();
  assert.equal(alpha2.length, 16);

  const second = await openPage(session, address.slice(session.url.length));
  await computedAfter(second.page, 'population', 0);
  assert.equal(await second.page.inputValue('#population-distribution'), 'gamma');
  assert.equal(await second.page.inputValue('#population-vEff'), '0.2');
  assert.equal(await second.page.inputValue('#population-wavelength'), '0.5 0.6');
  assert.ok(await second.page.isChecked('#population-expansion'));
  assert.deepEqual(await second.page.locator('#panel-population td[data-quantity]').allTextContents(), shown);
  assert.deepEqual(await second.page.locator('#panel-population td[data-column="alpha2"]').allTextContents(), alpha2);

  // Bins pasted travel in the address too, and so does the coated sphere.
  await choose(second.page, 'population', 'distribution', 'bins');
  await type(second.page, 'population', 'bins', '0.1, 5\n0.2, 3\n0.4, 1');
  await second.page.click('#tab-coated');
  await computedAfter(second.page, 'coated', 0);
  await type(second.page, 'coated', 'coreN', '1.7');
  const third = await openPage(session, second.page.url().slice(session.url.length));
  await computedAfter(third.page, 'coated', 0);
  assert.equal(await third.page.inputValue('#coated-coreN'), '1.7');
  await third.page.click('#tab-population');
  await computedAfter(third.page, 'population', 0);
  assert.equal(await third.page.inputValue('#population-bins'), '0.1, 5\n0.2, 3\n0.4, 1');
  for (const p of [first, second, third]) await p.page.close();
});

test('a download holds the numbers shown', async () => {
  const { page } = await openPage(session, '?panel=population&population.wavelength=0.44+0.55&population.angles=7' +
                                           '&population.k=0.001&population.moments=16');
  await computedAfter(page, 'population', 0);
  const csv = (await save(page, 'quenlite-population.csv')).trim().split('\n').map((line) => line.split(','));
  assert.equal(csv.length, 1 + 2);
  for (const [w, row] of csv.slice(1).entries()) {
    const values = await page.locator(`#panel-population td[data-wavelength="${w}"]`).allTextContents();
    // The columns are the wavelength, then each quantity and its error as
    // shown, and the status.
    assert.deepEqual(row.slice(1, -1), values.filter((v) => v !== ''));
    assert.equal(row.at(-1), '0');
  }
  const json = JSON.parse(await save(page, 'quenlite-population.json'));
  assert.deepEqual(json.rows.map((row) => row[0]), [0.44, 0.55]);
  assert.equal(json.inputs.wavelength, '0.44 0.55');

  const phase = JSON.parse(await save(page, 'quenlite-population-phase-matrix.json'));
  assert.equal(phase.rows.length, 2 * 7);
  assert.deepEqual(phase.rows.slice(0, 7).map((row) => row[1]), [0, 30, 60, 90, 120, 150, 180]);
  const moments = (await save(page, 'quenlite-population-moments.csv')).trim().split('\n');
  assert.equal(moments.length, 1 + 2 * 16);
  const first = await page.locator('#panel-population td[data-column="moment"]').allTextContents();
  assert.deepEqual(moments.slice(1, 17).map((line) => line.split(',')[2]), first);
  const sizes = JSON.parse(await save(page, 'quenlite-population-distribution.json'));
  assert.ok(sizes.rows.length > 10);

  await page.click('#tab-coated');
  await computedAfter(page, 'coated', 0);
  const coated = (await save(page, 'quenlite-coated.csv')).trim().split('\n').map((line) => line.split(','));
  assert.deepEqual(coated[1], await page.locator('#panel-coated td[data-quantity]').allTextContents());
  await page.close();
});

test('a long population shows its progress and can be cancelled', async () => {
  const { page, errors } = await openPage(session, '?panel=population&population.angles=181');
  await computedAfter(page, 'population', 0);
  const state = page.locator('#panel-population .state');
  // A spectrum reports each wavelength as it is done, and stops between
  // wavelengths.
  await page.fill('#population-rtol', '1e-4');
  await page.fill('#population-wavelength', '0.5 0.55 0.6 0.65 0.7 0.75 0.8 0.85');
  await page.locator('#panel-population .state', { hasText: / of 8 wavelengths$/ }).waitFor({ timeout: 60000 });
  assert.ok(await page.evaluate(() => document.querySelector('#panel-population progress').value > 0));
  await page.click('#population-cancel');
  await state.filter({ hasText: 'Cancelled' }).waitFor({ timeout: 2000 });

  // One lossless wavelength at the finest tolerance runs in the engine
  // without a pause: its worker is replaced.
  await page.fill('#population-wavelength', '0.55');
  await page.fill('#population-rtol', '1e-6');
  await state.filter({ hasText: 'Computing' }).waitFor();
  assert.ok(await page.locator('#panel-population progress').isVisible());
  assert.equal(await page.getAttribute('#panel-population progress', 'value'), null, 'an indeterminate bar');
  await page.waitForTimeout(500);
  const clicked = Date.now();
  await page.click('#population-cancel');
  await state.filter({ hasText: 'Cancelled' }).waitFor({ timeout: 1000 });
  assert.ok(Date.now() - clicked < 1000);
  assert.ok(await page.isDisabled('#population-cancel'));

  // The page goes on working, on the new worker, in every panel.
  await type(page, 'population', 'rtol', '1e-2');
  assert.match(await state.textContent(), /spheres in \d+ ms$/);
  await page.click('#tab-sphere');
  await computedAfter(page, 'sphere', 0);
  assert.match(await page.locator('#panel-sphere .state').textContent(), /^Computed/);
  assert.deepEqual(errors, []);
  await page.close();
});
