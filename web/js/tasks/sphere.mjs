// One sphere on mie's angle grid, with the quantities the panel shows.
import { sphereOptics } from '../optics.mjs';

export async function run(quenlite, params) {
  const { x, mRe, mIm, nang, radius } = params;
  const r = quenlite.mie(x, mRe, mIm, nang);
  const value = sphereOptics(r, radius);
  const transfer = [value.angles, value.s1Re, value.s1Im, value.s2Re, value.s2Im, value.s11, value.s22,
                    value.phase, value.polarisation].map((a) => a.buffer);
  return { value, transfer };
}
