// Efficiencies of a row of spheres that differ in one quantity, computed a
// chunk at a time so that progress shows and a cancel takes effect between
// chunks.
const CHUNK = 512;

export async function run(quenlite, params, context) {
  const { x, mRe, mIm } = params;
  const count = x.length;
  const out = {
    qext: new Float32Array(count), qsca: new Float32Array(count), qback: new Float32Array(count),
    g: new Float32Array(count), status: new Int32Array(count),
  };
  for (let begin = 0; begin < count; begin += CHUNK) {
    const end = Math.min(begin + CHUNK, count);
    const r = quenlite.spheres({
      x: x.subarray(begin, end), mRe: mRe.subarray(begin, end), mIm: mIm.subarray(begin, end), nang: 2,
    });
    for (const key of Object.keys(out)) out[key].set(r[key], begin);
    context.progress(end, count);
    if (await context.pause()) break;
  }
  // The texts of the codes met, for the page to show.
  const texts = {};
  for (const code of new Set(out.status)) if (code !== 0) texts[code] = quenlite.statusText(code);
  return { value: { ...out, texts }, transfer: Object.values(out).map((a) => a.buffer) };
}
