// Form fields that several panels share (see form.mjs for their shape).

// The real and imaginary parts of a refractive index, under keys `key`N
// and `key`K (n and k when key is ''), for `what` (a sphere, the core...).
export function indexFields(key, what, n, k, absorbing) {
  return [
    { key: `${key}${key ? 'N' : 'n'}`, label: `${what} refractive index, real part n`, kind: 'number', value: n },
    { key: `${key}${key ? 'K' : 'k'}`, label: `${what} refractive index, imaginary part k`, kind: 'number', value: k,
      hint: `positive for ${absorbing}` },
  ];
}

export const MEDIUM = { key: 'medium', label: 'Refractive index of the medium', kind: 'number', value: 1 };

// mie's grid of 2 nang - 1 angles.
export const NANG = { key: 'nang', label: 'Angles from 0° to 90°', kind: 'number', value: 181,
                      hint: 'the grid has 2 nang - 1 angles from 0° to 180°' };

export function scaleField(label) {
  return { key: 'scale', label, kind: 'select', value: 'log', options: [['log', 'logarithmic'], ['linear', 'linear']] };
}
