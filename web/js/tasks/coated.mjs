// One coated sphere on mie's angle grid, with the quantities the panel
// shows; the indices as the library took them, under flat names for the
// table.
import { sphereAnswer } from '../optics.mjs';

export async function run(quenlite, params) {
  const { xCore, x, core, shell, nang, radius } = params;
  const r = quenlite.coated(xCore, x, core, shell, nang);
  return sphereAnswer({
    ...r, coreMRe: r.core.mRe, coreMIm: r.core.mIm, shellMRe: r.shell.mRe, shellMIm: r.shell.mIm,
  }, radius);
}
