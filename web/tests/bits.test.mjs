// The WebAssembly module gives the native libraries' bits: the pinned-bits
// table checked on its own, then the table, a few thousand random spheres
// and the rejected requests sent through the module and through the native
// libraries (native_reference.c) and compared byte for byte; and the same
// for layered spheres, whose starting values take sines, cosines and
// exponentials of every layer's m x.
//
//   QUENLITE_NATIVE_REFERENCE=path/to/native_reference node --test web/tests/bits.test.mjs
//
// scripts/web.sh test builds the native program against the native
// libraries and sets the variable.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { loadModule } from './module_path.mjs';
import { Quenlite, QuenliteError } from '../js/api.mjs';
import { amplitudeDigest, bitsOf, parseHexFloat, pinnedRows } from './pinned_table.mjs';

const FILL = 0x7fc0dead;

// Deterministic uniform numbers in [0, 1) (a 32-bit xorshift-multiply
// generator), so that a failing sphere can be found again.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Spheres over every regime: x log-uniform from 1e-6 to 3000 (past the
// term limit for the larger indices), the index from near 0.5 to 10 and
// now and then 100, absorption none, tiny, moderate or strong.
function randomSpheres(count, seed) {
  const u = generator(seed);
  const spheres = [];
  for (let i = 0; i < count; ++i) {
    const x = Math.fround(10 ** (-6 + 9.5 * u() ** 1.5));
    const mRe = Math.fround(u() < 0.05 ? 100 * u() : 0.5 + 9.5 * u() ** 2);
    const r = u();
    const mIm = Math.fround(r < 0.3 ? 0 : r < 0.5 ? 10 ** (-8 + 4 * u()) : r < 0.9 ? 10 ** (-4 + 4 * u()) : 10 * u());
    spheres.push([x, mRe, mIm]);
  }
  return spheres;
}

// Requests the library must reject, each for one of its reasons.
const rejected = [
  [1.0, 1.5, 0.0, 1], [1.0, 1.5, 0.0, 0], [1.0, 1.5, 0.0, -3], [1.0, 1.5, 0.0, 20001],
  [0.0, 1.5, 0.0, 3], [-1.0, 1.5, 0.0, 3], [NaN, 1.5, 0.0, 3], [Infinity, 1.5, 0.0, 3],
  [5e-7, 1.5, 0.0, 3], [1.0, NaN, 0.0, 3], [1.0, 1.5, -Infinity, 3], [1.0, 1e-7, 0.0, 3],
  [2990.0, 1.01, 0.0, 3], [40.0, 100.0, 0.0, 3],
];

// Spheres whose results move when sin and cos of the size parameter are
// rounded as Emscripten's C library rounds them rather than correctly (the
// library computes both itself, see lib/series/sine_cosine.h): found by a
// search over the floats where the two differ, at nang = 11.
const movedBySineCosine = [
  ['0x1.a0751cp-4', 1.33, 0], ['0x1.a0751cp-4', 1.5, 0.001], ['0x1.a0751cp-4', 1.05, 0], ['0x1.52808p-3', 1.33, 0],
  ['0x1.084154p+7', 1.33, 0], ['0x1.52303p+9', 1.33, 0], ['0x1.07762ap+11', 1.33, 0], ['0x1.7f76f8p+10', 1.5, 0.001],
  ['0x1.85c944p+10', 1.05, 0], ['0x1.af3414p+5', 2.5, 0.1],
].map(([x, mRe, mIm]) => [Math.fround(parseHexFloat(x)), Math.fround(mRe), Math.fround(mIm)]);

// Layered spheres of `layers` layers, each an array of [x, mRe, mIm] from
// the core out: the outer x log-uniform from 1e-3 to 300 and now and then
// to 3000, the inner radii random fractions of it (thin shells and tiny
// cores among them), indices from 0.25 to 10 with absorption none, tiny,
// moderate or strong (Im m up to 10), a metal now and then, and a few
// amplifying shells and spheres the library rejects.
function randomLayered(count, layers, seed) {
  const u = generator(seed);
  const spheres = [];
  for (let i = 0; i < count; ++i) {
    const outer = 10 ** (u() < 0.05 ? 2.5 + u() : -3 + 5.5 * u());
    const fractions = Array.from({ length: layers - 1 }, () => (u() < 0.1 ? 1 - 10 ** (-6 * u()) : u() ** 2));
    fractions.sort((a, b) => a - b);
    fractions.push(1);
    const sphere = fractions.map((f) => {
      const r = u();
      const mRe = r < 0.1 ? 0.25 : 1 + 2 * u();
      const mIm = r < 0.1 ? 3 : r < 0.4 ? 0 : r < 0.6 ? 10 ** (-6 + 4 * u()) : r < 0.95 ? 10 ** (-2 + 2 * u()) : 10 * u();
      return [Math.fround(outer * f), Math.fround(mRe), Math.fround(mIm)];
    });
    const fault = u();
    if (fault < 0.03) sphere[sphere.length - 1][2] = Math.fround(-0.5 * u());
    else if (fault < 0.05 && layers > 1) sphere[0][0] = Math.fround(2 * sphere[sphere.length - 1][0]);
    else if (fault < 0.06) sphere[0][0] = NaN;
    spheres.push(sphere);
  }
  return spheres;
}

// The requests and the module's results, in the layout native_reference.c
// reads and writes.
class Requests {
  constructor() { this.parts = []; }
  int(v) { const b = new Int32Array([v]); this.parts.push(new Uint8Array(b.buffer)); }
  floats(a) { this.parts.push(new Uint8Array(new Float32Array(a).buffer)); }
  doubles(a) { this.parts.push(new Uint8Array(new Float64Array(a).buffer)); }
  bytes() { return Buffer.concat(this.parts); }
}

function filled(q, floats) {
  const p = q._malloc(Math.max(floats, 1) * 4);
  q.HEAPU32.fill(FILL, p >> 2, (p >> 2) + floats);
  return p;
}

function copyOut(q, p, bytes) { return Buffer.from(q.HEAPU8.slice(p, p + bytes)); }

function runMie(q, requests, results, [x, mRe, mIm, nang]) {
  requests.int(0); requests.int(nang); requests.floats([x, mRe, mIm]);
  const each = Math.max(2 * nang - 1, 0);
  const pq = filled(q, 4), pa = filled(q, 4 * each);
  q._mie(nang, x, mRe, mIm, pq, pq + 4, pq + 8, pq + 12, pa, pa + 4 * each, pa + 8 * each, pa + 12 * each);
  results.push(copyOut(q, pq, 16), copyOut(q, pa, 16 * each));
  q._free(pq); q._free(pa);
}

function runBatch(q, requests, results, spheres, angles, mu) {
  const count = spheres.length;
  requests.int(mu ? 2 : 1); requests.int(count); requests.int(angles); requests.floats(spheres.flat());
  if (mu) requests.doubles(mu);
  const row = mu ? angles : 2 * angles - 1;
  const k = Math.max(count * row, 0);
  const px = filled(q, 3 * count);
  spheres.forEach(([x, mRe, mIm], i) => {
    q.HEAPF32[(px >> 2) + i] = x;
    q.HEAPF32[(px >> 2) + count + i] = mRe;
    q.HEAPF32[(px >> 2) + 2 * count + i] = mIm;
  });
  const pq = filled(q, 4 * count), pa = filled(q, 4 * k), ps = filled(q, count);
  const out = [pq, pq + 4 * count, pq + 8 * count, pq + 12 * count, pa, pa + 4 * k, pa + 8 * k, pa + 12 * k, ps, 1];
  let result;
  if (mu) {
    const pmu = q._malloc(8 * angles);
    q.HEAPF64.set(mu, pmu >> 3);
    result = q._quenlite_spheres_at(count, px, px + 4 * count, px + 8 * count, angles, pmu, ...out);
    q._free(pmu);
  } else {
    result = q._quenlite_spheres(count, px, px + 4 * count, px + 8 * count, angles, ...out);
  }
  results.push(Buffer.from(new Int32Array([result]).buffer), copyOut(q, ps, 4 * count),
               copyOut(q, pq, 16 * count), copyOut(q, pa, 16 * k));
  for (const p of [px, pq, pa, ps]) q._free(p);
}

function runLayered(q, requests, results, spheres, layers, angles, mu) {
  const count = spheres.length;
  requests.int(mu ? 4 : 3); requests.int(count); requests.int(layers); requests.int(angles);
  requests.floats(spheres.flat(2));
  if (mu) requests.doubles(mu);
  const values = count * layers;
  const row = mu ? angles : 2 * angles - 1;
  const k = Math.max(count * row, 0);
  const px = filled(q, 3 * values);
  spheres.forEach((sphere, i) => sphere.forEach(([x, mRe, mIm], j) => {
    q.HEAPF32[(px >> 2) + i * layers + j] = x;
    q.HEAPF32[(px >> 2) + values + i * layers + j] = mRe;
    q.HEAPF32[(px >> 2) + 2 * values + i * layers + j] = mIm;
  }));
  const pq = filled(q, 4 * count), pa = filled(q, 4 * k), ps = filled(q, count);
  const out = [pq, pq + 4 * count, pq + 8 * count, pq + 12 * count, pa, pa + 4 * k, pa + 8 * k, pa + 12 * k, ps, 1];
  const inputs = [px, px + 4 * values, px + 8 * values];
  let result;
  if (mu) {
    const pmu = q._malloc(8 * angles);
    q.HEAPF64.set(mu, pmu >> 3);
    result = q._quenlite_layered_spheres_at(count, layers, ...inputs, angles, pmu, ...out);
    q._free(pmu);
  } else {
    result = q._quenlite_layered_spheres(count, layers, ...inputs, angles, ...out);
  }
  results.push(Buffer.from(new Int32Array([result]).buffer), copyOut(q, ps, 4 * count),
               copyOut(q, pq, 16 * count), copyOut(q, pa, 16 * k));
  for (const p of [px, pq, pa, ps]) q._free(p);
}

test('the module gives the pinned bits of every row of the table', async () => {
  const q = await loadModule();
  for (const row of pinnedRows()) {
    const each = 2 * row.nang - 1;
    const pq = q._malloc(16), pa = q._malloc(16 * each);
    q._mie(row.nang, row.x, row.mRe, row.mIm, pq, pq + 4, pq + 8, pq + 12, pa, pa + 4 * each, pa + 8 * each,
           pa + 12 * each);
    const got = new Float32Array(q.HEAPF32.buffer, pq, 4);
    // mie gives qsca before qext; the table lists qext first.
    const bits = [bitsOf(got[1]), bitsOf(got[0]), bitsOf(got[2]), bitsOf(got[3])];
    assert.deepEqual(bits, row.q, `${row.regime}: qext qsca qback gsca`);
    const a = new Float32Array(q.HEAPF32.buffer, pa, 4 * each);
    assert.equal(amplitudeDigest(a, each), row.amplitudes, `${row.regime}: S1, S2`);
    q._free(pq); q._free(pa);
  }
});

// Runs the requests through the native libraries and compares the bytes
// they write with the module's results, labels[i] naming what results[i]
// holds; returns the native run.
function compareWithNative(t, requests, results, labels = []) {
  const native = process.env.QUENLITE_NATIVE_REFERENCE;
  assert.ok(native, 'QUENLITE_NATIVE_REFERENCE must name the native reference program (scripts/web.sh test builds it)');
  const dir = mkdtempSync(join(tmpdir(), 'quenlite-bits-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'requests'), requests.bytes());
  const run = spawnSync(native, [join(dir, 'requests'), join(dir, 'results')], { encoding: 'latin1' });
  assert.equal(run.status, 0, `native_reference failed: ${run.stderr}`);
  const expected = readFileSync(join(dir, 'results'));
  const got = Buffer.concat(results);
  assert.equal(got.length, expected.length, 'the two sides wrote results of different lengths');
  const first = got.findIndex((b, i) => b !== expected[i]);
  let part = 0;
  for (let end = 0; part < results.length && (end += results[part].length) <= first; ++part);
  assert.equal(first, -1, `first differing byte at offset ${first}, in ${labels[part] ?? `result ${part}`}`);
  return run;
}

test('the module and the native libraries give the same bytes', async (t) => {
  const printed = [];
  const q = await loadModule({ print: (line) => printed.push(line) });
  const requests = new Requests();
  const results = [];

  for (const row of pinnedRows()) runMie(q, requests, results, [row.x, row.mRe, row.mIm, row.nang]);
  for (const request of rejected) runMie(q, requests, results, request);
  for (const sphere of movedBySineCosine) runMie(q, requests, results, [...sphere, 11]);
  const u = generator(7);
  const single = randomSpheres(3000, 1);
  for (const [x, mRe, mIm] of single) runMie(q, requests, results, [x, mRe, mIm, 2 + Math.floor(40 * u() ** 2)]);
  // Whole batches: lane groups, chunks and tails, rejected spheres among
  // accepted ones, and rejected calls.
  const batch = randomSpheres(2000, 2).concat(rejected.map(([x, mRe, mIm]) => [x, mRe, mIm]));
  runBatch(q, requests, results, batch, 7);
  runBatch(q, requests, results, randomSpheres(37, 3), 2);
  runBatch(q, requests, results, randomSpheres(5, 4), 1);
  const mu = Array.from({ length: 33 }, (_, j) => (j === 0 ? 1 : j === 32 ? -1 : Math.cos(j * Math.PI / 32 + 1e-3)));
  runBatch(q, requests, results, randomSpheres(300, 5), mu.length, mu);
  runBatch(q, requests, results, randomSpheres(3, 6), 2, [0.5, 1.5]);
  // Layered spheres: one, two, three and twelve layers, on grids (the
  // grid's cosines and its angular table) and at cosines, and rejected
  // calls.
  runLayered(q, requests, results, randomLayered(400, 2, 11), 2, 10);
  runLayered(q, requests, results, randomLayered(150, 3, 12), 3, 46);
  runLayered(q, requests, results, randomLayered(30, 12, 13), 12, 5);
  runLayered(q, requests, results, randomLayered(200, 1, 14), 1, 7);
  runLayered(q, requests, results, randomLayered(300, 2, 15), 2, 2);
  runLayered(q, requests, results, randomLayered(100, 2, 16), 2, mu.length, mu);
  runLayered(q, requests, results, randomLayered(3, 2, 17), 2, 2, [0.5, 1.5]);
  runLayered(q, requests, results, randomLayered(3, 2, 18), 2, 1);

  const run = compareWithNative(t, requests, results);
  // The rejections' texts too. The module passes on whole lines only, so a
  // last text without a line end stays behind.
  const nativeText = run.stdout.slice(0, run.stdout.lastIndexOf('\n') + 1);
  assert.equal(printed.map((line) => line + '\n').join(''), nativeText);
});

// The population engine's codes for the native side's requests, from
// quenlite_population.h: families with their parameters in order, bin
// layouts, options, and the quantities 1 ... 25 by the API's names.
const FAMILY = {
  lognormal: [1, ['rMedian', 'sigmaG']], gamma: [2, ['rEff', 'vEff']],
  modifiedGamma: [3, ['a', 'alpha', 'b', 'gamma']], powerLaw: [4, ['exponent']],
};
const BIN_LAYOUT = { edges: 0, midpoints: 1 };
const BIN_SIZE = { radius: 0, diameter: 1 };
const BIN_VALUE = { 'dN/dlog10D': 0, 'dN/dlnD': 1, dN: 2 };
const OPTION = [['medium', 1], ['rtol', 2], ['rtolBack', 3], ['moments', 4], ['expansion', 5], ['threads', 6],
                ['maxSpheres', 7], ['allowGain', 8]];
const QUANTITY = ['cExt', 'cSca', 'cAbs', 'cBack', 'ssa', 'g', 'lidarRatio', 'F11', 'F12', 'F33', 'F34', 'moments',
                  'alpha1', 'alpha2', 'alpha3', 'alpha4', 'beta1', 'beta2', 'volume', 'area', 'cAbsFloor',
                  'spheresEvaluated', 'rLow', 'rHigh', 'libraryError'];

const list = (v) => [v].flat();

function writeDistribution(requests, distribution) {
  const modes = list(distribution);
  requests.int(modes.length);
  for (const m of modes) {
    const weight = m.weight ?? 1;
    if (m.family === 'samples') {
      requests.int(1); requests.int(m.r.length); requests.doubles(m.r); requests.doubles(m.dnDr);
    } else if (m.family === 'bins') {
      requests.int(2); requests.int(m.values.length); requests.int(m.sizes.length);
      for (const [table, name, fallback] of [[BIN_LAYOUT, m.layout, 'edges'], [BIN_SIZE, m.sizeKind, 'radius'],
                                             [BIN_VALUE, m.valueKind, 'dN/dlog10D']]) {
        requests.int(table[name ?? fallback] ?? -1);
      }
      requests.doubles(m.sizes); requests.doubles(m.values);
    } else {
      const [family, names] = FAMILY[m.family] ?? [-1, []];
      requests.int(0); requests.int(family); requests.int(names.length); requests.doubles(names.map((n) => m[n]));
      requests.doubles([m.rMin ?? 0, m.rMax ?? Infinity]);
    }
    requests.doubles([weight]);
  }
}

class Results {
  constructor() { this.parts = []; }
  int(v) { this.parts.push(Buffer.from(new Int32Array([v]).buffer)); }
  doubles(a) { this.parts.push(Buffer.from(Float64Array.from(a).buffer)); }
  text(s) { const b = Buffer.from(s, 'utf8'); this.int(b.length); this.parts.push(b); }
  buffer() { return Buffer.concat(this.parts); }
}

// A population request to the native side, and the API's answer to the
// same request in the layout native_reference.c writes.
function runPopulation(api, requests, request) {
  requests.int(5);
  const components = request.components ?? [{ distribution: request.distribution, mRe: request.mRe, mIm: request.mIm }];
  requests.int(components.length);
  for (const c of components) {
    const coated = c.core !== undefined;
    requests.int(coated ? (c.shellThickness !== undefined ? 2 : 1) : 0);
    requests.doubles([coated ? c.shellThickness ?? c.coreVolumeFraction : 0]);
    writeDistribution(requests, c.distribution);
    const parts = (coated ? [c.core.mRe, c.core.mIm, c.shell.mRe, c.shell.mIm] : [c.mRe, c.mIm ?? 0]).map(list);
    requests.int(parts[0].length);
    for (const p of parts) requests.doubles(p);
    requests.doubles([c.fraction ?? 1]);
  }
  requests.int(list(request.wavelengths).length); requests.doubles(list(request.wavelengths));
  requests.int(request.angles ? request.angles.length : -1); requests.doubles(request.angles ?? []);
  const options = OPTION.filter(([name]) => request[name] !== undefined);
  requests.int(options.length);
  for (const [name, option] of options) { requests.int(option); requests.doubles([Number(request[name])]); }
  requests.doubles([request.bulk ? request.bulk.concentration : NaN]);

  const out = new Results();
  let r;
  try {
    r = api.population(request);
  } catch (e) {
    if (!(e instanceof QuenliteError)) throw e;
    out.int(e.code);
    return out.buffer();
  }
  out.int(0); out.int(r.notConverged); out.int(r.wavelengths);
  for (const name of QUANTITY) {
    const size = r[name] ? r[name].length / r.wavelengths : 0;
    out.int(size);
    if (size > 0) { out.doubles(r[name]); out.doubles(r.error[name]); }
  }
  for (const code of r.status) out.int(code);
  out.text(r.message);
  if (request.bulk) {
    for (const name of ['ext', 'sca', 'abs', 'back']) { out.int(0); out.doubles(r.bulk[name]); out.doubles(r.bulk.error[name]); }
  }
  return out.buffer();
}

// What api.distribution() says of a distribution, against the native
// calls in the same order (the moments of orders 2, 3 and 4 first, as the
// API takes them for r_eff and v_eff).
function runDistribution(api, requests, distribution, r, k) {
  const orders = [2, 3, 4, ...k];
  requests.int(6); writeDistribution(requests, distribution);
  requests.int(r.length); requests.doubles(r); requests.int(orders.length); requests.doubles(orders);
  const out = new Results();
  try {
    const d = api.distribution(distribution, { r, k: orders });
    out.int(0); out.doubles([d.number, d.rMin, d.rMax]); out.doubles(d.moments); out.doubles(d.pdf);
  } catch (e) {
    if (!(e instanceof QuenliteError)) throw e;
    out.int(e.code);
  }
  return out.buffer();
}

const lognormal = (rMedian, sigmaG, more = {}) => ({ family: 'lognormal', rMedian, sigmaG, ...more });
const degrees = (count) => Array.from({ length: count }, (_, i) => (180 * i) / (count - 1));

// Populations over every kind of input, each with what it exercises.
const populations = [
  ['fine aerosol, angles and moments', { distribution: lognormal(0.1, 1.8), wavelengths: 0.55, mRe: 1.43, mIm: 1e-8,
                                         angles: [0, 90, 180], moments: 6 }],
  ['the page\'s cloud, lossless', { distribution: lognormal(1, 1.5), wavelengths: 0.55, mRe: 1.33, mIm: 0,
                                    angles: degrees(19), moments: 16, expansion: 1, rtol: 1e-3 }],
  ['the page\'s cloud, absorbing, bulk', { distribution: lognormal(1, 1.5), wavelengths: 0.55, mRe: 1.33, mIm: 0.01,
                                           angles: degrees(37), moments: 8, rtol: 1e-3, bulk: { concentration: 100 } }],
  ['gamma spectrum in water, an index per wavelength', {
    distribution: { family: 'gamma', rEff: 0.5, vEff: 0.1 }, wavelengths: [0.44, 0.55, 0.87], mRe: [1.46, 1.45, 1.44],
    mIm: [1e-3, 2e-3, 4e-3], medium: 1.33, rtol: 1e-3, rtolBack: 1e-2 }],
  ['truncated modified gamma', { distribution: { family: 'modifiedGamma', a: 1, alpha: 2, b: 3, gamma: 1, rMin: 0.01,
                                                 rMax: 5 }, wavelengths: 0.63, mRe: 1.5, mIm: 0.01, angles: [0, 45, 180] }],
  ['power law', { distribution: { family: 'powerLaw', exponent: -4, rMin: 0.05, rMax: 2 }, wavelengths: 0.55,
                  mRe: 1.5, mIm: 1e-3, rtol: 1e-3 }],
  ['samples, with a zero', { distribution: { family: 'samples', r: [0.05, 0.1, 0.2, 0.4, 0.8, 1.6],
                                             dnDr: [0, 4, 6, 3, 0.5, 0.01] }, wavelengths: 0.55, mRe: 1.55, mIm: 0.003 }],
  ['sizer bins, midpoint diameters, bulk', {
    distribution: { family: 'bins', sizes: [0.1, 0.15, 0.22, 0.33, 0.5, 0.75], values: [120, 300, 250, 90, 20, 4],
                    layout: 'midpoints', sizeKind: 'diameter', valueKind: 'dN/dlog10D' },
    wavelengths: [0.45, 0.55, 0.7], mRe: 1.53, mIm: 0.005, bulk: { concentration: 1 } }],
  ['sizer bins, edge radii, numbers', { distribution: { family: 'bins', sizes: [0.2, 0.4, 0.8, 1.6], values: [5, 2, 1],
                                                        valueKind: 'dN' }, wavelengths: 1.064, mRe: 1.6, mIm: 0.02,
                                        angles: [180] }],
  ['two modes mixed by number', { distribution: [lognormal(0.05, 1.6, { weight: 0.99 }), lognormal(0.8, 2, { weight: 0.01 })],
                                  wavelengths: 0.532, mRe: 1.45, mIm: 1e-4, rtol: 1e-3 }],
  ['external mixture', { components: [
    { distribution: lognormal(0.1, 1.7), mRe: 1.43, mIm: 0, fraction: 0.7 },
    { distribution: lognormal(0.05, 1.5), mRe: 1.95, mIm: 0.79, fraction: 0.3 }], wavelengths: [0.44, 0.87],
    angles: [0, 30, 90, 150, 180] }],
  ['not converged within the budget', { distribution: lognormal(2, 2), wavelengths: 0.55, mRe: 1.33, mIm: 0,
                                        angles: degrees(181), maxSpheres: 1000 }],
  ['out of reach', { distribution: lognormal(300, 2.5), wavelengths: 0.55, mRe: 1.33, mIm: 0 }],
  // Refusals, one for each kind of parameter.
  ['sigma_g below 1', { distribution: lognormal(1, 0.5), wavelengths: 0.55, mRe: 1.33 }],
  ['an unknown family', { distribution: { family: 'weibull' }, wavelengths: 0.55, mRe: 1.33 }],
  ['a truncation that holds nothing', { distribution: lognormal(1, 1.2, { rMin: 100, rMax: 200 }), wavelengths: 0.55,
                                        mRe: 1.33 }],
  ['decreasing samples', { distribution: { family: 'samples', r: [1, 0.5], dnDr: [1, 1] }, wavelengths: 0.55, mRe: 1.33 }],
  ['an unknown bin layout', { distribution: { family: 'bins', sizes: [1, 2], values: [1, 1], layout: 'centres' },
                              wavelengths: 0.55, mRe: 1.33 }],
  ['a negative wavelength', { distribution: lognormal(1, 1.5), wavelengths: -0.55, mRe: 1.33 }],
  ['an angle past 180', { distribution: lognormal(1, 1.5), wavelengths: 0.55, mRe: 1.33, angles: [0, 181] }],
  ['rtol too large', { distribution: lognormal(1, 1.5), wavelengths: 0.55, mRe: 1.33, rtol: 2 }],
  ['expansion without moments', { distribution: lognormal(1, 1.5), wavelengths: 0.55, mRe: 1.33, expansion: 1 }],
  ['a gain medium not allowed', { distribution: lognormal(1, 1.5), wavelengths: 0.55, mRe: 1.33, mIm: -0.01 }],
  ['two indices for three wavelengths', { distribution: lognormal(1, 1.5), wavelengths: [0.4, 0.5, 0.6],
                                          mRe: [1.33, 1.34], mIm: [0, 0] }],
  ['a core fraction above 1', { components: [{ distribution: lognormal(0.1, 1.5), core: { mRe: 1.5, mIm: 0 },
                                               shell: { mRe: 1.33, mIm: 0 }, coreVolumeFraction: 2 }],
                                wavelengths: 0.55 }],
];

// Coated particles, whose spheres the layered series computes in double
// precision and hands to the integration unrounded, so that every bit of
// its sines, cosines and exponentials shows.
const coatedPopulations = [
  ['coated, core volume fraction', { components: [{ distribution: lognormal(0.1, 1.5), core: { mRe: 1.95, mIm: 0.79 },
                                                    shell: { mRe: 1.45, mIm: 0 }, coreVolumeFraction: 0.2 }],
                                     wavelengths: 0.55, angles: [0, 90, 180], moments: 4 }],
  ['coated, shell thickness', { components: [{ distribution: { family: 'gamma', rEff: 0.3, vEff: 0.05 },
                                               core: { mRe: 1.5, mIm: 0.01 }, shell: { mRe: 1.33, mIm: 0 },
                                               shellThickness: 0.05 }], wavelengths: [0.55, 0.87], rtol: 1e-3 }],
];

// Distributions asked what they are: truncated modes go through the
// incomplete gamma and error functions of the engine's own.
const distributions = [
  [lognormal(0.3, 2, { rMin: 0.1, rMax: 3 }), [-1, 0.5, 6]],
  [{ family: 'gamma', rEff: 2, vEff: 0.3, rMin: 0.5, rMax: 4 }, [1, 7.5]],
  [{ family: 'modifiedGamma', a: 2, alpha: 3, b: 0.5, gamma: 1.5 }, [-2.5, 10]],
  [{ family: 'powerLaw', exponent: -3.5, rMin: 0.01, rMax: 10 }, [-1, 2.5]],
  [{ family: 'samples', r: [0.1, 0.3, 1, 3], dnDr: [1, 3, 0.5, 0] }, [1]],
  [{ family: 'bins', sizes: [0.1, 0.2, 0.4], values: [10, 3], valueKind: 'dN/dlnD', sizeKind: 'diameter' }, [1]],
  [{ family: 'gamma', rEff: 1, vEff: 0.4 }, [-3]],  // below -(alpha + 1): refused
];

// Each population of cases through the API, against the native calls;
// the results with the case each holds.
function populationRuns(api, requests, cases) {
  return cases.map(([label, request]) => [runPopulation(api, requests, request), `the population "${label}"`]);
}

test('the module gives the native bytes of populations, coated ones among them, and distributions', async (t) => {
  const api = new Quenlite(await loadModule({ print: () => {} }));
  const requests = new Requests();
  const runs = populationRuns(api, requests, [...populations, ...coatedPopulations]);
  for (const [distribution, k] of distributions) {
    runs.push([runDistribution(api, requests, distribution, [0.01, 0.1, 0.2, 0.5, 1, 2.5, 5], k),
               `the distribution ${JSON.stringify(distribution)}`]);
  }
  compareWithNative(t, requests, runs.map(([bytes]) => bytes), runs.map(([, label]) => label));
});
