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

test('the module and the native libraries give the same bytes', async (t) => {
  const native = process.env.QUENLITE_NATIVE_REFERENCE;
  assert.ok(native, 'QUENLITE_NATIVE_REFERENCE must name the native reference program (scripts/web.sh test builds it)');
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

  const dir = mkdtempSync(join(tmpdir(), 'quenlite-bits-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'requests'), requests.bytes());
  const run = spawnSync(native, [join(dir, 'requests'), join(dir, 'results')], { encoding: 'latin1' });
  assert.equal(run.status, 0, `native_reference failed: ${run.stderr}`);
  const expected = readFileSync(join(dir, 'results'));
  const got = Buffer.concat(results);
  assert.equal(got.length, expected.length, 'the two sides wrote results of different lengths');
  const first = got.findIndex((b, i) => b !== expected[i]);
  assert.equal(first, -1, `first differing byte at offset ${first}`);
  // The rejections' texts too. The module passes on whole lines only, so a
  // last text without a line end stays behind.
  const nativeText = run.stdout.slice(0, run.stdout.lastIndexOf('\n') + 1);
  assert.equal(printed.map((line) => line + '\n').join(''), nativeText);
});
