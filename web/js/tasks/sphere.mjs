// One sphere on mie's angle grid, with the quantities the panel shows.
import { sphereAnswer } from '../optics.mjs';

export async function run(quenlite, params) {
  const { x, mRe, mIm, nang, radius } = params;
  return sphereAnswer(quenlite.mie(x, mRe, mIm, nang), radius);
}
