// The quantities a person reads off one sphere, from the library's
// efficiencies and amplitudes (all in double from the float results).
//
// With the library's normalisation (qext = 4/x^2 Re S1(0), qback =
// 4/x^2 |S1(180)|^2):
//   phase function  P = 2 (|S1|^2 + |S2|^2) / (x^2 qsca), normalised so that
//                   its mean over all directions is 1 (integral 4 pi);
//   degree of linear polarisation for unpolarised light
//                   (|S1|^2 - |S2|^2) / (|S1|^2 + |S2|^2), positive when
//                   the scattered light is polarised across the plane of
//                   scattering;
//   lidar ratio     extinction over backscatter per steradian,
//                   4 pi qext / qback, in sr;
//   single-scattering albedo  qsca / qext.
export function sphereOptics(r, radius) {
  const n = r.angles.length;
  const s11 = new Float64Array(n);
  const s22 = new Float64Array(n);
  const phase = new Float64Array(n);
  const polarisation = new Float64Array(n);
  const scale = 2 / (r.x * r.x * r.qsca);
  for (let k = 0; k < n; ++k) {
    const a = r.s1Re[k] * r.s1Re[k] + r.s1Im[k] * r.s1Im[k];
    const b = r.s2Re[k] * r.s2Re[k] + r.s2Im[k] * r.s2Im[k];
    s11[k] = a;
    s22[k] = b;
    phase[k] = scale * (a + b);
    polarisation[k] = a + b > 0 ? (a - b) / (a + b) : 0;
  }
  const area = Math.PI * radius * radius;
  return {
    ...r,
    radius,
    qabs: r.qext - r.qsca,
    albedo: r.qsca / r.qext,
    lidarRatio: (4 * Math.PI * r.qext) / r.qback,
    cext: r.qext * area, csca: r.qsca * area, cabs: (r.qext - r.qsca) * area, cback: r.qback * area,
    s11, s22, phase, polarisation,
  };
}

// A task's answer for one sphere: the optics of r (from mie() or coated())
// and the arrays handed to the page rather than copied.
export function sphereAnswer(r, radius) {
  const value = sphereOptics(r, radius);
  const transfer = [value.angles, value.s1Re, value.s1Im, value.s2Re, value.s2Im, value.s11, value.s22,
                    value.phase, value.polarisation].map((a) => a.buffer);
  return { value, transfer };
}
