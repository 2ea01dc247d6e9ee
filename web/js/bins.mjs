// The bins of a particle sizer from text, pasted or read from a CSV file:
// one bin per line, its numbers separated by commas, semicolons, tabs or
// spaces. Two numbers are a bin's midpoint and its value; three are its
// lower and upper edge and its value, each bin's upper edge the next one's
// lower edge. A line that does not start with a number (a header, a
// comment) is passed over. What the numbers mean (radius or diameter,
// which value) is the caller's to say; whether they make a distribution is
// the library's.
export class BinsError extends Error {
  constructor(message) {
    super(message);
    this.name = 'BinsError';
  }
}

export function parseBins(text) {
  const rows = [];
  for (const [i, line] of text.split(/\r?\n/).entries()) {
    const fields = line.trim().split(/\s*[,;\t ]\s*/).filter((f) => f !== '');
    if (fields.length === 0 || !/^[+-]?(\d|\.\d)/.test(fields[0])) continue;
    const numbers = fields.map(Number);
    if (numbers.some((v) => !Number.isFinite(v)) || numbers.length < 2 || numbers.length > 3) {
      throw new BinsError(`line ${i + 1} of the bins ("${line.trim()}") is not two or three numbers`);
    }
    rows.push({ line: i + 1, numbers });
  }
  if (rows.length === 0) return { layout: 'midpoints', sizes: [], values: [] };
  const columns = rows[0].numbers.length;
  const odd = rows.find((r) => r.numbers.length !== columns);
  if (odd) throw new BinsError(`line ${odd.line} of the bins has ${odd.numbers.length} numbers, the first bin ${columns}`);
  if (columns === 2) {
    return { layout: 'midpoints', sizes: rows.map((r) => r.numbers[0]), values: rows.map((r) => r.numbers[1]) };
  }
  for (let k = 1; k < rows.length; ++k) {
    if (rows[k].numbers[0] !== rows[k - 1].numbers[1]) {
      throw new BinsError(`line ${rows[k].line} of the bins starts at ${rows[k].numbers[0]}, not at the upper edge ` +
                          `${rows[k - 1].numbers[1]} of the bin before it`);
    }
  }
  return {
    layout: 'edges',
    sizes: [...rows.map((r) => r.numbers[0]), rows.at(-1).numbers[1]],
    values: rows.map((r) => r.numbers[2]),
  };
}
