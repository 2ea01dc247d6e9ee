// The JavaScript API's own promises, beyond the bits bits.test.mjs checks:
// what it allocates in the module is released on every path, refusals
// included, and arrays that do not fit the call are refused before the
// library reads past them.
import test from 'node:test';
import assert from 'node:assert/strict';

import { Quenlite, QuenliteError } from '../js/api.mjs';
import { loadModule } from './module_path.mjs';

const lognormal = { family: 'lognormal', rMedian: 0.2, sigmaG: 1.6 };

test('every call releases what it allocated, whether it succeeds or is refused', async () => {
  const q = new Quenlite(await loadModule({ print: () => {} }));
  const m = q.module;
  const calls = [
    () => q.population({ distribution: lognormal, wavelengths: [0.5, 0.6], mRe: 1.5, mIm: 0.01, angles: [0, 180],
                         moments: 4, expansion: 1, bulk: { concentration: 10 } }),
    () => q.population({ components: [{ distribution: lognormal, core: { mRe: 1.9, mIm: 0.7 },
                                        shell: { mRe: 1.4, mIm: 0 }, coreVolumeFraction: 0.3 }], wavelengths: 0.5 }),
    () => q.population({ distribution: [lognormal, { family: 'gamma', rEff: 1, vEff: 2 }], wavelengths: 0.5, mRe: 1.5 }),
    () => q.population({ distribution: lognormal, wavelengths: 0.5, mRe: 1.5, rtol: 7 }),
    () => q.population({ distribution: lognormal, wavelengths: 0.5, mRe: 1.5, bulk: { concentration: 1, lengthUnit: 'ft' } }),
    () => q.population({ components: [{ distribution: lognormal, core: { mRe: 1.5 }, shell: { mRe: 1.4 },
                                        coreVolumeFraction: 3 }], wavelengths: 0.5 }),
    () => q.distribution({ family: 'bins', sizes: [1, 2, 3], values: [1, 1], valueKind: 'dN' }, { r: [1.5], k: [-9] }),
    () => q.layered({ layers: 2, x: [1, 2, 3, 1], mRe: 1.5, mIm: 0, nang: 3, amplitudes: true }),
    () => q.coated(1, 2, { mRe: 1.5, mIm: 0 }, { mRe: 1.3, mIm: 0 }, 1),
  ];
  const probe = () => {
    const p = m._malloc(64);
    m._free(p);
    return p;
  };
  for (const call of calls) {
    try { call(); } catch (e) { if (!(e instanceof QuenliteError)) throw e; }
  }
  // The allocator hands back the same block once everything is freed.
  const before = probe();
  const outcomes = [];
  for (let round = 0; round < 20; ++round) {
    for (const call of calls) {
      try {
        call();
        outcomes.push('ok');
      } catch (e) {
        if (!(e instanceof QuenliteError)) throw e;
        outcomes.push(e.code);
      }
    }
  }
  assert.equal(probe(), before);
  assert.deepEqual(outcomes.slice(0, calls.length), ['ok', 'ok', -125, -149, -155, -159, 'ok', 'ok', -102]);
});

test('arrays that do not fit the call are refused before the library reads them', async () => {
  const q = new Quenlite(await loadModule({ print: () => {} }));
  assert.throws(() => q.spheres({ x: [1, 2, 3], mRe: [1.5, 1.5], mIm: 0, nang: 2 }), RangeError);
  assert.throws(() => q.layered({ layers: 2, x: [1, 2], mRe: [1.5], mIm: 0, nang: 2 }), RangeError);
  // A list of indices of the wrong length goes to the library as none,
  // and a distribution's lists of unequal length as no samples: both are
  // the library's refusals.
  assert.throws(() => q.population({ distribution: lognormal, wavelengths: 0.5, mRe: [1.5, 1.4], mIm: [0] }),
                (e) => e instanceof QuenliteError && e.code === -142);
  assert.throws(() => q.distribution({ family: 'samples', r: [1, 2, 3], dnDr: [1, 1] }),
                (e) => e instanceof QuenliteError && e.code === -133);
});
