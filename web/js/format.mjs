// Numbers as the page shows and downloads them: a float result with the
// fewest significant digits that give back the same float, so that what a
// person reads is the library's value, and nothing more.
export function formatFloat(v) {
  if (!Number.isFinite(v)) return String(v);
  if (v === 0) return Object.is(v, -0) ? '-0' : '0';
  const f = Math.fround(v);
  for (let digits = 6; digits <= 9; ++digits) {
    const text = f.toPrecision(digits);
    if (Math.fround(Number(text)) === f) return tidy(text);
  }
  return tidy(f.toPrecision(9));
}

// A derived double (cross sections, ratios) to 7 significant digits.
export function formatDerived(v) {
  return Number.isFinite(v) ? tidy(v.toPrecision(7)) : String(v);
}

// 1.50000 -> 1.5, 2.00000e-7 -> 2e-7.
function tidy(text) {
  const [mantissa, exponent] = text.split('e');
  let m = mantissa.includes('.') ? mantissa.replace(/0+$/, '').replace(/\.$/, '') : mantissa;
  if (m === '-0') m = '0';
  return exponent === undefined ? m : `${m}e${exponent.replace('+', '')}`;
}

// An error estimate to 2 significant digits.
export function formatError(v) {
  return Number.isFinite(v) ? tidy(v.toPrecision(2)) : String(v);
}
