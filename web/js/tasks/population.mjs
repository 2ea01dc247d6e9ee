// A population over one or more wavelengths, one wavelength per call of
// the engine (a wavelength gets the bits it gets alone), so that a
// spectrum shows its progress and a cancel takes effect between
// wavelengths. A single wavelength runs to its end; the page replaces the
// worker to stop it. Also the size distribution itself, for its plot.
import { QUANTITIES } from '../api.mjs';

const DISTRIBUTION_POINTS = 200;

export async function run(quenlite, params, context) {
  const { request, wavelengths } = params;
  // Sizer bins count particles: their number is the concentration.
  if (request.bulk?.concentration === 'number') {
    request.bulk.concentration = quenlite.distribution(request.distribution).number;
  }
  const parts = [];
  for (let i = 0; i < wavelengths.length; ++i) {
    parts.push(quenlite.population({ ...request, wavelengths: wavelengths[i] }));
    context.progress(i + 1, wavelengths.length);
    if (await context.pause()) break;
  }
  const value = joined(parts);
  value.wavelengthValues = Float64Array.from(wavelengths.slice(0, parts.length));
  value.angles = Float64Array.from(request.angles ?? []);

  // The density where the integration went, over all wavelengths, with
  // the distribution's own numbers.
  const low = Math.min(...value.rLow);
  const high = Math.max(...value.rHigh);
  const r = low > 0 && high > low
    ? Float64Array.from({ length: DISTRIBUTION_POINTS }, (_, i) => low * (high / low) ** (i / (DISTRIBUTION_POINTS - 1)))
    : new Float64Array(0);
  value.distribution = { r, ...quenlite.distribution(request.distribution, { r }) };
  value.concentration = request.bulk?.concentration ?? null;
  return { value };
}

// The wavelengths' results as one result of a spectrum.
function joined(parts) {
  const join = (arrays) => {
    if (arrays.some((a) => a === null)) return null;
    const out = new Float64Array(arrays.reduce((n, a) => n + a.length, 0));
    let at = 0;
    for (const a of arrays) {
      out.set(a, at);
      at += a.length;
    }
    return out;
  };
  const out = {
    wavelengths: parts.length, status: Int32Array.from(parts.flatMap((p) => [...p.status])),
    statusTexts: parts.flatMap((p) => p.statusTexts), messages: parts.map((p) => p.message), error: {},
  };
  for (const name of Object.keys(QUANTITIES)) {
    out[name] = join(parts.map((p) => p[name]));
    out.error[name] = join(parts.map((p) => p.error[name]));
  }
  if (parts[0]?.bulk) {
    out.bulk = { unit: parts[0].bulk.unit, error: {} };
    for (const name of ['ext', 'sca', 'abs', 'back']) {
      out.bulk[name] = join(parts.map((p) => p.bulk[name]));
      out.bulk.error[name] = join(parts.map((p) => p.bulk.error[name]));
    }
  }
  return out;
}
