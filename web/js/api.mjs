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

  // The heap views are read anew each time: a call may grow the memory.
  readFloats(p, count) { return this.module.HEAPF32.slice(p >> 2, (p >> 2) + count); }
  readInts(p, count) { return this.module.HEAP32.slice(p >> 2, (p >> 2) + count); }

  free() {
    for (const p of this.blocks) this.module._free(p);
    this.blocks = [];
  }
}

function asFloats(v, count) {
  if (typeof v === 'number') return new Float32Array(count).fill(v);
  return v instanceof Float32Array ? v : Float32Array.from(v);
}

export class Quenlite {
  constructor(module) {
    this.module = module;
    this.version = module.ccall('quenlite_version', 'string', [], []);
    this.codePath = module.ccall('quenlite_code_path', 'string', [], []);
  }

  statusText(code) { return this.module.UTF8ToString(this.module._quenlite_status_text(code)); }

  // Efficiencies of many spheres, and their amplitudes on mie's grid of
  // 2*nang-1 angles from 0 to 180 degrees when amplitudes is true. x, mRe
  // and mIm are arrays (or one number for all); results are Float32Arrays
  // (amplitude rows of 2*nang-1 per sphere) and status, an Int32Array of
  // each sphere's code, whose other results are NaN. A rejected call
  // throws; rejected spheres do not.
  spheres({ x, mRe, mIm, nang: angles, amplitudes = false }) {
    const nang = angles | 0;  // as the C int argument receives it
    const row = amplitudes ? Math.max(2 * nang - 1, 0) : 0;
    const r = this.#batch(x, mRe, mIm, row, (heap, spheres, outputs) =>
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
    if (r.status[0] !== 0) throw new QuenliteError(r.status[0], this.statusText(r.status[0]));
    const row = 2 * nang - 1;
    const angles = new Float64Array(row);
    for (let k = 0; k < row; ++k) angles[k] = (k * 90) / (nang - 1);
    return {
      x: Math.fround(x), mRe: Math.fround(mRe), mIm: Math.fround(mIm), nang,
      qext: r.qext[0], qsca: r.qsca[0], qback: r.qback[0], g: r.g[0],
      angles, s1Re: r.s1Re, s1Im: r.s1Im, s2Re: r.s2Re, s2Im: r.s2Im,
    };
  }

  // Efficiencies and amplitudes of many spheres at any scattering angles,
  // given by their cosines mu (doubles in [-1, 1]); amplitude rows of
  // mu.length per sphere.
  spheresAt({ x, mRe, mIm, mu, amplitudes = true }) {
    return this.#batch(x, mRe, mIm, amplitudes ? mu.length : 0, (heap, spheres, outputs) =>
      this.module._quenlite_spheres_at(...spheres, mu.length, heap.doubles(Float64Array.from(mu)), ...outputs));
  }

  // One call of a batch function: the spheres and the outputs (NaN until
  // written, so that a rejected sphere's results read as NaN beside its
  // status) in the heap, row amplitude values per sphere (0: none).
  #batch(x, mRe, mIm, row, call) {
    const count = typeof x === 'number' ? 1 : x.length;
    const heap = new Heap(this.module);
    try {
      const spheres = [count, heap.floats(asFloats(x, count)), heap.floats(asFloats(mRe, count)),
                       heap.floats(asFloats(mIm, count))];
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
