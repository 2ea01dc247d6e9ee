// The committed pinned-bits table (tests/pinned_bits_table.inc), read as
// the C++ test reads it, and the digest its generator takes of S1 and S2.
import { readFileSync } from 'node:fs';

const tablePath = new URL('../../tests/pinned_bits_table.inc', import.meta.url);

// A C99 hexadecimal float such as 0x1.0c6f7ap-20 (its value is exact in a
// double for every float of the table).
export function parseHexFloat(text) {
  const m = /^(-?)0x([0-9a-f]+)(?:\.([0-9a-f]*))?p([+-]?\d+)$/i.exec(text);
  if (!m) throw new Error(`not a hexadecimal float: ${text}`);
  const digits = m[2] + (m[3] ?? '');
  const value = parseInt(digits, 16) * 2 ** (Number(m[4]) - 4 * (m[3] ?? '').length);
  return m[1] ? -value : value;
}

export function pinnedRows() {
  const text = readFileSync(tablePath, 'utf8');
  const row = /\{"([^"]*)",\s*(\S+)f,\s*(\S+)f,\s*(\S+)f,\s*(\d+),\s*\{(0x[0-9a-f]+)u,\s*(0x[0-9a-f]+)u,\s*(0x[0-9a-f]+)u,\s*(0x[0-9a-f]+)u\},\s*(0x[0-9a-f]+)ull\}/g;
  const rows = [...text.matchAll(row)].map((m) => ({
    regime: m[1],
    x: Math.fround(parseHexFloat(m[2])),
    mRe: Math.fround(parseHexFloat(m[3])),
    mIm: Math.fround(parseHexFloat(m[4])),
    nang: Number(m[5]),
    q: m.slice(6, 10).map((h) => parseInt(h, 16)),
    amplitudes: BigInt(m[10]),
  }));
  if (rows.length === 0) throw new Error('no rows in the pinned-bits table');
  return rows;
}

export function bitsOf(f) { return new Uint32Array(new Float32Array([f]).buffer)[0]; }

// FNV-1a over the bit patterns, least significant byte first, of S1 then
// S2 along the grid, real part before imaginary. a holds mie's four arrays
// one after another: S1 real, S1 imaginary, S2 real, S2 imaginary, each of
// `each` floats.
export function amplitudeDigest(a, each) {
  const mask = (1n << 64n) - 1n;
  let h = 0xcbf29ce484222325n;
  const u = new Uint32Array(a.buffer, a.byteOffset, a.length);
  for (const s of [0, 2]) {
    for (let k = 0; k < each; ++k) {
      for (const w of [u[s * each + k], u[(s + 1) * each + k]]) {
        for (let b = 0; b < 4; ++b) h = ((h ^ BigInt((w >>> (8 * b)) & 0xff)) * 0x100000001b3n) & mask;
      }
    }
  }
  return h;
}
