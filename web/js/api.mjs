// The JavaScript face of the WebAssembly module: the library's functions
// with typed arrays in and out, the storage handled, and every rejection
// reported with the library's own status code and text.
//
//   import { loadQuenlite } from './js/api.mjs';
//   const q = await loadQuenlite();
//   const r = q.mie(1.0, 1.5, 0.0, 3);   // r.qext, r.s1Re, ...
//
// The raw module (q.module) has the C functions under their C names
// (_mie, _quenlite_spheres, ...), _malloc, _free, ccall, cwrap and the
// HEAPU8, HEAPF32 and HEAPF64 views, for code that calls them as C would.
import createQuenlite from '../quenlite.mjs';

// A request the library rejected: code is its status code (positive for
// one sphere, negative for a whole call), message the library's text.
export class QuenliteError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'QuenliteError';
    this.code = code;
  }
}

// Floats and ints stored in the module's heap for one call, freed
// together.
class Heap {
  constructor(module) {
    this.module = module;
    this.blocks = [];
  }

  // Null when the storage cannot be had; sizes past 2^31 never reach
  // malloc, whose size argument is 32 bits wide.
  tryAlloc(bytes) {
    if (!(bytes <= 0x7fffffff)) return 0;
    const p = this.module._malloc(Math.max(bytes, 4));
    if (p !== 0) this.blocks.push(p);
    return p;
  }

  alloc(bytes) {
    const p = this.tryAlloc(bytes);
    if (p === 0) throw new QuenliteError(-107, 'the working storage of the call could not be obtained');
    return p;
  }

  floats(values) {
    const p = this.alloc(4 * values.length);
    this.module.HEAPF32.set(values, p >> 2);
    return p;
  }

  nans(count) {
    const p = this.alloc(4 * count);
    this.module.HEAPF32.fill(NaN, p >> 2, (p >> 2) + count);
    return p;
  }

  doubles(values) {
    const p = this.alloc(8 * values.length);
    this.module.HEAPF64.set(values, p >> 3);
    return p;
  }

  // A zeroed pointer-sized word, for a function that returns an object
  // through it.
  slot() {
    const p = this.alloc(4);
    this.module.HEAP32[p >> 2] = 0;
    return p;
  }

  // The heap views are read anew each time: a call may grow the memory.
  readFloats(p, count) { return this.module.HEAPF32.slice(p >> 2, (p >> 2) + count); }
  readInts(p, count) { return this.module.HEAP32.slice(p >> 2, (p >> 2) + count); }
  readDoubles(p, count) { return this.module.HEAPF64.slice(p >> 3, (p >> 3) + count); }
  word(p) { return this.module.HEAP32[p >> 2]; }

  free() {
    for (const p of this.blocks) this.module._free(p);
    this.blocks = [];
  }
}

// One number for all, or exactly count of them: the library reads count
// values, and a shorter array would have it read past the end.
function asFloats(v, count, name) {
  if (typeof v === 'number') return new Float32Array(count).fill(v);
  if (v.length !== count) throw new RangeError(`${name} has ${v.length} values where ${count} are needed`);
  return v instanceof Float32Array ? v : Float32Array.from(v);
}

// One number or a list of them, as doubles (a missing one as NaN, which
// the library refuses with the parameter's own code).
function asDoubles(v) {
  if (typeof v === 'number' || v === undefined || v === null) return Float64Array.of(v ?? NaN);
  return Float64Array.from(v);
}

// The population engine's names for its families, layouts, options and
// quantities (quenlite_population.h). A name the API does not know goes to
// the library as a code the library does not know either, so that it is
// the library's text that says what is wrong.
const UNKNOWN = -1;
const FAMILIES = {
  lognormal: [1, ['rMedian', 'sigmaG']], gamma: [2, ['rEff', 'vEff']],
  modifiedGamma: [3, ['a', 'alpha', 'b', 'gamma']], powerLaw: [4, ['exponent']],
};
const BIN_LAYOUTS = { edges: 0, midpoints: 1 };
const BIN_SIZES = { radius: 0, diameter: 1 };
const BIN_VALUES = { 'dN/dlog10D': 0, 'dN/dlnD': 1, dN: 2 };
const OPTIONS = { medium: 1, rtol: 2, rtolBack: 3, moments: 4, expansion: 5, threads: 6, maxSpheres: 7, allowGain: 8 };
const COATINGS = { coreVolumeFraction: 1, shellThickness: 2 };
export const QUANTITIES = {
  cExt: 1, cSca: 2, cAbs: 3, cBack: 4, ssa: 5, g: 6, lidarRatio: 7, F11: 8, F12: 9, F33: 10, F34: 11,
  moments: 12, alpha1: 13, alpha2: 14, alpha3: 15, alpha4: 16, beta1: 17, beta2: 18, volume: 19, area: 20,
  cAbsFloor: 21, spheresEvaluated: 22, rLow: 23, rHigh: 24, libraryError: 25,
};
const BULK = { ext: 1, sca: 2, abs: 3, back: 4 };

function codeOf(table, name) { return Object.hasOwn(table, name) ? table[name] : UNKNOWN; }

export class Quenlite {
  constructor(module) {
    this.module = module;
    this.version = module.ccall('quenlite_version', 'string', [], []);
    this.codePath = module.ccall('quenlite_code_path', 'string', [], []);
  }

  statusText(code) { return this.module.UTF8ToString(this.module._quenlite_status_text(code)); }

  // Throws a rejected call's code with its text; passes other values on.
  #check(code) {
    if (code < 0) throw new QuenliteError(code, this.statusText(code));
    return code;
  }

  // Efficiencies of many spheres, and their amplitudes on mie's grid of
  // 2*nang-1 angles from 0 to 180 degrees when amplitudes is true. x, mRe
  // and mIm are arrays (or one number for all); results are Float32Arrays
  // (amplitude rows of 2*nang-1 per sphere) and status, an Int32Array of
  // each sphere's code, whose other results are NaN. A rejected call
  // throws; rejected spheres do not.
  spheres({ x, mRe, mIm, nang: angles, amplitudes = false }) {
    const nang = angles | 0;  // as the C int argument receives it
    const row = amplitudes ? Math.max(2 * nang - 1, 0) : 0;
    const r = this.#batch(x, mRe, mIm, 1, row, (heap, spheres, outputs) =>
      this.module._quenlite_spheres(...spheres, nang, ...outputs));
    r.nang = nang;
    return r;
  }

  // One sphere, as the C function mie computes it (the same bits), on its
  // grid of 2*nang-1 angles: { x, mRe, mIm, nang, qext, qsca, qback, g,
  // angles (degrees), s1Re, s1Im, s2Re, s2Im }. A rejected sphere throws
  // QuenliteError with the library's code and text.
  mie(x, mRe, mIm, angleCount) {
    const nang = angleCount | 0;
    const r = this.spheres({ x: [x], mRe: [mRe], mIm: [mIm], nang, amplitudes: true });
    return {
      x: Math.fround(x), mRe: Math.fround(mRe), mIm: Math.fround(mIm),
      ...this.#single(r, nang),
    };
  }

  // Efficiencies and amplitudes of many spheres at any scattering angles,
  // given by their cosines mu (doubles in [-1, 1]); amplitude rows of
  // mu.length per sphere.
  spheresAt({ x, mRe, mIm, mu, amplitudes = true }) {
    return this.#batch(x, mRe, mIm, 1, amplitudes ? mu.length : 0, (heap, spheres, outputs) =>
      this.module._quenlite_spheres_at(...spheres, mu.length, heap.doubles(Float64Array.from(mu)), ...outputs));
  }

  // Layered spheres, as spheres() with `layers` values of x, mRe and mIm
  // per sphere, innermost layer first (element i*layers + j is layer j of
  // sphere i): x the size parameter of each layer's outer radius, m its
  // index relative to the medium. The efficiencies refer to the outer
  // radius. The series is the library's double-precision layered one
  // (quenlite_layered_spheres).
  layered({ layers, x, mRe, mIm, nang: angles, amplitudes = false }) {
    const nang = angles | 0;
    const row = amplitudes ? Math.max(2 * nang - 1, 0) : 0;
    const r = this.#batch(x, mRe, mIm, layers, row, (heap, spheres, outputs) =>
      this.module._quenlite_layered_spheres(spheres[0], layers | 0, ...spheres.slice(1), nang, ...outputs));
    r.nang = nang;
    return r;
  }

  // Layered spheres at any cosines mu, as spheresAt().
  layeredAt({ layers, x, mRe, mIm, mu, amplitudes = true }) {
    return this.#batch(x, mRe, mIm, layers, amplitudes ? mu.length : 0, (heap, spheres, outputs) =>
      this.module._quenlite_layered_spheres_at(spheres[0], layers | 0, ...spheres.slice(1), mu.length,
                                               heap.doubles(Float64Array.from(mu)), ...outputs));
  }

  // One coated sphere (a core in a concentric shell) on mie's grid, as
  // mie() returns one sphere: xCore and xShell the size parameters of the
  // core's and the whole particle's radius, core and shell {mRe, mIm}
  // relative to the medium. The result has x (the outer one), xCore, and
  // both indices as the library's floats.
  coated(xCore, xShell, core, shell, angleCount) {
    const nang = angleCount | 0;
    const r = this.layered({
      layers: 2, x: [xCore, xShell], mRe: [core.mRe, shell.mRe], mIm: [core.mIm, shell.mIm], nang, amplitudes: true,
    });
    return {
      x: Math.fround(xShell), xCore: Math.fround(xCore),
      core: { mRe: Math.fround(core.mRe), mIm: Math.fround(core.mIm) },
      shell: { mRe: Math.fround(shell.mRe), mIm: Math.fround(shell.mIm) },
      ...this.#single(r, nang),
    };
  }

  // The one sphere of a batch result on mie's grid, or its rejection.
  #single(r, nang) {
    if (r.status[0] !== 0) throw new QuenliteError(r.status[0], this.statusText(r.status[0]));
    const row = 2 * nang - 1;
    const angles = new Float64Array(row);
    for (let k = 0; k < row; ++k) angles[k] = (k * 90) / (nang - 1);
    return {
      nang, qext: r.qext[0], qsca: r.qsca[0], qback: r.qback[0], g: r.g[0],
      angles, s1Re: r.s1Re, s1Im: r.s1Im, s2Re: r.s2Re, s2Im: r.s2Im,
    };
  }

  // What a size distribution is, without computing any optics: { number
  // (the modes' total number), rMin, rMax (its support), rEff, vEff (from
  // <r^2>, <r^3>, <r^4>), moments (<r^k> for each k asked), pdf (the
  // normalised dN/dr at each radius r asked) }. modes as for population().
  distribution(modes, { r = [], k = [] } = {}) {
    const heap = new Heap(this.module);
    let distribution = 0;
    try {
      distribution = this.#distribution(heap, modes);
      const m = this.module;
      const out = heap.alloc(8 * Math.max(2, r.length));
      const moment = (order) => {
        this.#check(m._quenlite_distribution_moment(distribution, order, out));
        return heap.readDoubles(out, 1)[0];
      };
      this.#check(m._quenlite_distribution_number(distribution, out));
      const number = heap.readDoubles(out, 1)[0];
      this.#check(m._quenlite_distribution_support(distribution, out, out + 8));
      const [rMin, rMax] = heap.readDoubles(out, 2);
      const [m2, m3, m4] = [2, 3, 4].map(moment);
      const moments = Float64Array.from(k, moment);
      this.#check(m._quenlite_distribution_pdf(distribution, r.length, heap.doubles(Float64Array.from(r)), out));
      return {
        number, rMin, rMax, rEff: m3 / m2, vEff: (m4 * m2) / (m3 * m3) - 1, moments,
        pdf: heap.readDoubles(out, r.length),
      };
    } finally {
      this.module._quenlite_distribution_destroy(distribution);
      heap.free();
    }
  }

  // The bulk optical properties of a population of spheres with a size
  // distribution (quenlite_population), every value with its estimated
  // absolute error.
  //
  // request:
  //   distribution  one mode or an array of modes summed by number, each
  //                 {family, ...parameters, rMin = 0, rMax = Infinity,
  //                 weight = 1}:
  //                   lognormal      rMedian, sigmaG
  //                   gamma          rEff, vEff
  //                   modifiedGamma  a, alpha, b, gamma
  //                   powerLaw       exponent (rMin and rMax required)
  //                   samples        r, dnDr (dN/dr at increasing radii)
  //                   bins           sizes, values, layout ('edges' or
  //                                  'midpoints'), sizeKind ('radius' or
  //                                  'diameter'), valueKind ('dN/dlog10D',
  //                                  'dN/dlnD' or 'dN')
  //   mRe, mIm      the particles' index, one value or one per wavelength
  //   components    instead of distribution, mRe and mIm: an external
  //                 mixture [{distribution, mRe, mIm, fraction}], or coated
  //                 particles {distribution, core: {mRe, mIm}, shell: {mRe,
  //                 mIm}, coreVolumeFraction or shellThickness, fraction}
  //   wavelengths   one vacuum wavelength or a list
  //   angles        scattering angles (degrees) of F11, F12, F33, F34
  //   medium, rtol, rtolBack, moments, expansion, maxSpheres, allowGain,
  //   threads       the engine's options, left at its defaults if absent
  //   bulk          {concentration, lengthUnit = 'um', concentrationUnit =
  //                 'cm-3', coefficientUnit = 'Mm-1'} for the bulk
  //                 coefficients N c of extinction, scattering, absorption
  //                 and backscatter
  //
  // The result has every quantity of QUANTITIES as a Float64Array of
  // wavelengths x its values per wavelength (null when not asked for), its
  // errors under result.error, status (each wavelength's code: 0
  // converged, 20 not converged, 21 out of reach, 22 no memory),
  // statusTexts (their texts), message (the library's description of the
  // first wavelength that did not converge, or ''), and bulk when asked.
  // A request the library refuses throws QuenliteError with its code and
  // text; a wavelength that did not converge does not throw.
  population(request) {
    const m = this.module;
    const heap = new Heap(this.module);
    let populationRequest = 0;
    let result = 0;
    try {
      const slot = heap.slot();
      this.#check(m._quenlite_population_request_create(slot));
      populationRequest = heap.word(slot);
      this.#check(m._quenlite_population_result_create(slot));
      result = heap.word(slot);
      const components = request.components ?? [{ distribution: request.distribution, mRe: request.mRe,
                                                   mIm: request.mIm, fraction: 1 }];
      for (const c of components) this.#component(heap, populationRequest, c);
      const wavelengths = asDoubles(request.wavelengths);
      this.#check(m._quenlite_population_set_wavelengths(populationRequest, wavelengths.length,
                                                         heap.doubles(wavelengths)));
      if (request.angles !== undefined) {
        const angles = Float64Array.from(request.angles);
        this.#check(m._quenlite_population_set_angles(populationRequest, angles.length, heap.doubles(angles)));
      }
      for (const [name, option] of Object.entries(OPTIONS)) {
        if (request[name] === undefined) continue;
        this.#check(m._quenlite_population_set(populationRequest, option, Number(request[name])));
      }
      const notConverged = this.#check(m._quenlite_population(populationRequest, result));
      return this.#populationResult(heap, result, notConverged, request.bulk);
    } finally {
      m._quenlite_population_result_destroy(result);
      m._quenlite_population_request_destroy(populationRequest);
      heap.free();
    }
  }

  // A distribution object of the library built from modes (one mode or an
  // array of them); the caller destroys it.
  #distribution(heap, modes) {
    const m = this.module;
    const slot = heap.slot();
    this.#check(m._quenlite_distribution_create(slot));
    const distribution = heap.word(slot);
    try {
      for (const mode of Array.isArray(modes) ? modes : [modes]) {
        const weight = mode.weight ?? 1;
        let code;
        if (mode.family === 'samples') {
          const r = Float64Array.from(mode.r ?? []);
          const dn = Float64Array.from(mode.dnDr ?? []);
          // The library reads count values of each: a shorter second list
          // is refused before it is read.
          const count = dn.length === r.length ? r.length : 0;
          code = m._quenlite_distribution_add_samples(distribution, count, heap.doubles(r), heap.doubles(dn), weight);
        } else if (mode.family === 'bins') {
          const layout = codeOf(BIN_LAYOUTS, mode.layout ?? 'edges');
          const sizes = Float64Array.from(mode.sizes ?? []);
          const values = Float64Array.from(mode.values ?? []);
          // The sizes a layout reads for the bins given by the values; a
          // count that does not fit goes to the library as no bins at all.
          const fits = sizes.length === values.length + (layout === BIN_LAYOUTS.edges ? 1 : 0);
          code = m._quenlite_distribution_add_bins(distribution, fits ? values.length : 0, heap.doubles(sizes), layout,
                                                   codeOf(BIN_SIZES, mode.sizeKind ?? 'radius'), heap.doubles(values),
                                                   codeOf(BIN_VALUES, mode.valueKind ?? 'dN/dlog10D'), weight);
        } else {
          const [family, names] = FAMILIES[mode.family] ?? [UNKNOWN, []];
          const parameters = Float64Array.from(names, (name) => mode[name] ?? NaN);
          code = m._quenlite_distribution_add_mode(distribution, family, heap.doubles(parameters), parameters.length,
                                                   mode.rMin ?? 0, mode.rMax ?? Infinity, weight);
        }
        this.#check(code);
      }
      return distribution;
    } catch (e) {
      m._quenlite_distribution_destroy(distribution);
      throw e;
    }
  }

  // Adds one component (homogeneous, or coated when it has a core) to a
  // request.
  #component(heap, request, c) {
    const m = this.module;
    const distribution = this.#distribution(heap, c.distribution ?? []);
    try {
      const fraction = c.fraction ?? 1;
      if (c.core === undefined) {
        const re = asDoubles(c.mRe);
        const im = asDoubles(c.mIm ?? 0);
        const count = re.length === im.length ? re.length : 0;
        this.#check(m._quenlite_population_add_component(request, distribution, count, heap.doubles(re),
                                                         heap.doubles(im), fraction));
        return;
      }
      const parts = [c.core.mRe, c.core.mIm ?? 0, c.shell?.mRe, c.shell?.mIm ?? 0].map(asDoubles);
      const count = parts.every((p) => p.length === parts[0].length) ? parts[0].length : 0;
      const [coating, value] = c.shellThickness !== undefined
        ? [COATINGS.shellThickness, c.shellThickness] : [COATINGS.coreVolumeFraction, c.coreVolumeFraction ?? NaN];
      this.#check(m._quenlite_population_add_coated_component(request, distribution, coating, value, count,
                                                              ...parts.map((p) => heap.doubles(p)), fraction));
    } finally {
      m._quenlite_distribution_destroy(distribution);
    }
  }

  #populationResult(heap, result, notConverged, bulk) {
    const m = this.module;
    const wavelengths = m._quenlite_population_result_wavelengths(result);
    const out = { wavelengths, notConverged, error: {} };
    for (const [name, quantity] of Object.entries(QUANTITIES)) {
      const size = m._quenlite_population_result_size(result, quantity);
      if (size <= 0) {
        out[name] = null;
        out.error[name] = null;
        continue;
      }
      const count = wavelengths * size;
      const values = heap.alloc(8 * count);
      const errors = heap.alloc(8 * count);
      this.#check(m._quenlite_population_result_get(result, quantity, values, errors));
      out[name] = heap.readDoubles(values, count);
      out.error[name] = heap.readDoubles(errors, count);
    }
    out.status = Int32Array.from({ length: wavelengths }, (_, w) => m._quenlite_population_result_status(result, w));
    out.statusTexts = Array.from(out.status, (code) => (code === 0 ? '' : this.statusText(code)));
    out.message = m.UTF8ToString(m._quenlite_population_result_message(result));
    if (bulk) {
      const scale = heap.alloc(8);
      this.#check(m.ccall('quenlite_bulk_scale', 'number', ['string', 'string', 'string', 'number'],
                          [bulk.lengthUnit ?? 'um', bulk.concentrationUnit ?? 'cm-3', bulk.coefficientUnit ?? 'Mm-1',
                           scale]));
      const factor = heap.readDoubles(scale, 1)[0];
      out.bulk = { unit: bulk.coefficientUnit ?? 'Mm-1', error: {} };
      for (const [name, quantity] of Object.entries(BULK)) {
        const values = heap.alloc(8 * wavelengths);
        const errors = heap.alloc(8 * wavelengths);
        this.#check(m._quenlite_population_bulk(result, quantity, Number(bulk.concentration), factor, values, errors));
        out.bulk[name] = heap.readDoubles(values, wavelengths);
        out.bulk.error[name] = heap.readDoubles(errors, wavelengths);
      }
    }
    return out;
  }

  // One call of a batch function: the spheres (layers values of each per
  // sphere) and the outputs (NaN until written, so that a rejected
  // sphere's results read as NaN beside its status) in the heap, row
  // amplitude values per sphere (0: none).
  #batch(x, mRe, mIm, layers, row, call) {
    const values = typeof x === 'number' ? 1 : x.length;
    const perSphere = Math.max(layers | 0, 1);
    const count = Math.floor(values / perSphere);
    const heap = new Heap(this.module);
    try {
      const spheres = [count, heap.floats(asFloats(x, values, 'x')), heap.floats(asFloats(mRe, values, 'mRe')),
                       heap.floats(asFloats(mIm, values, 'mIm'))];
      const cells = count * row;
      const pq = heap.nans(4 * count);
      const ps = heap.alloc(4 * count);
      const q = (k) => pq + 4 * k * count;
      const efficiencies = [q(0), q(1), q(2), q(3)];
      const pa = cells > 0 ? heap.tryAlloc(16 * cells) : 0;
      if (cells > 0 && pa === 0) {
        // No room for the amplitudes: the library may reject the call
        // anyway (an angle count out of range), and says so first.
        const verdict = call(heap, spheres, [...efficiencies, 0, 0, 0, 0, ps, 1]);
        const code = verdict < 0 ? verdict : -107;
        throw new QuenliteError(code, this.statusText(code));
      }
      if (pa !== 0) this.module.HEAPF32.fill(NaN, pa >> 2, (pa >> 2) + 4 * cells);
      const a = (k) => (pa === 0 ? 0 : pa + 4 * k * cells);
      const rejected = call(heap, spheres, [...efficiencies, a(0), a(1), a(2), a(3), ps, 1]);
      if (rejected < 0) throw new QuenliteError(rejected, this.statusText(rejected));
      const result = {
        count, rejected,
        qext: heap.readFloats(q(0), count), qsca: heap.readFloats(q(1), count),
        qback: heap.readFloats(q(2), count), g: heap.readFloats(q(3), count),
        status: heap.readInts(ps, count),
      };
      if (pa !== 0) {
        result.s1Re = heap.readFloats(a(0), cells);
        result.s1Im = heap.readFloats(a(1), cells);
        result.s2Re = heap.readFloats(a(2), cells);
        result.s2Im = heap.readFloats(a(3), cells);
      }
      return result;
    } finally {
      heap.free();
    }
  }
}

// Loads the module (quenlite.wasm beside quenlite.mjs, in a page, a worker
// or node) and returns its API. options go to the module factory; by
// default the text mie prints for a rejected request goes nowhere, since
// the functions here report it as a QuenliteError.
export async function loadQuenlite(options = {}) {
  const module = await createQuenlite({ print: () => {}, printErr: (text) => console.warn(text), ...options });
  return new Quenlite(module);
}
