// A population of spheres with a size distribution (lognormal, gamma, or
// the bins of a sizer, pasted or from a CSV file): the bulk optical
// properties with their error estimates, the phase matrix, the moments and
// the distribution, over one wavelength or a spectrum. The engine runs in
// the worker, a wavelength at a time; a long run can be cancelled.
import { BinsError, parseBins } from '../bins.mjs';
import { downloadButtons } from '../download.mjs';
import { formatDerived, formatError } from '../format.mjs';
import { indexFields, MEDIUM, scaleField } from '../fields.mjs';
import { Form } from '../form.mjs';
import { layOut, PlotGrid } from '../layout.mjs';
import { CurvePlot } from '../plots.mjs';
import { RunStatus } from '../run_status.mjs';

const EXAMPLE_BINS = `# radius (µm), dN/dlog10D (cm-3)
0.05, 820
0.065, 1460
0.09, 1980
0.12, 1750
0.16, 1120
0.215, 520
0.29, 180
0.39, 45
0.52, 8`;

const FIELDS = [
  { key: 'distribution', label: 'Size distribution', kind: 'select', value: 'lognormal',
    options: [['lognormal', 'lognormal'], ['gamma', 'gamma'], ['bins', 'sizer bins']] },
  { key: 'size', label: 'Sizes given as', kind: 'select', value: 'radius',
    options: [['radius', 'radii'], ['diameter', 'diameters']] },
  { key: 'rMedian', label: 'Number median radius r_median', unit: 'µm', kind: 'number', value: 1 },
  { key: 'dMedian', label: 'Number median diameter D_median', unit: 'µm', kind: 'number', value: 2 },
  { key: 'sigmaG', label: 'Geometric standard deviation σ_g', kind: 'number', value: 1.5 },
  { key: 'rEff', label: 'Effective radius r_eff', unit: 'µm', kind: 'number', value: 1 },
  { key: 'dEff', label: 'Effective diameter D_eff', unit: 'µm', kind: 'number', value: 2 },
  { key: 'vEff', label: 'Effective variance v_eff', kind: 'number', value: 0.1 },
  { key: 'bins', label: 'Bins, one per line: midpoint, value or lower edge, upper edge, value', kind: 'textarea',
    value: EXAMPLE_BINS, rows: 8 },
  { key: 'binValues', label: 'Bin values', kind: 'select', value: 'dN/dlog10D',
    options: [['dN/dlog10D', 'dN/dlog₁₀D'], ['dN/dlnD', 'dN/dlnD'], ['dN', 'number in the bin']] },
  { key: 'wavelength', label: 'Wavelengths in vacuum, one or a list', unit: 'µm', kind: 'number', value: '0.55' },
  ...indexFields('', 'Particle', 1.33, 0, 'absorbing particles'),
  MEDIUM,
  { key: 'angles', label: 'Angles from 0° to 180°', kind: 'number', value: 91,
    hint: 'evenly spaced; 0 for none' },
  { key: 'moments', label: 'Legendre moments', kind: 'number', value: 0,
    hint: 'the number of moments χ_l from l = 0; 0 for none' },
  { key: 'expansion', label: 'Expansion coefficients α1…α4, β1, β2', kind: 'checkbox', value: false },
  { key: 'rtol', label: 'Relative tolerance rtol', kind: 'number', value: 1e-3 },
  { key: 'concentration', label: 'Number concentration, for the coefficients', unit: 'cm⁻³', kind: 'number',
    value: 100, hint: 'empty for none; the bins give their own' },
  scaleField('F11 axis'),
];

// The rows of the results table: [key, label, unit, value(r, w),
// error(r, w)] for wavelength w of result r.
const at = (name) => [(r, w) => r[name][w], (r, w) => r.error[name][w]];
const perArea = (name) => [(r, w) => r[name][w] / r.area[w], (r, w) => r.error[name][w] / r.area[w]];
const bulk = (name) => [(r, w) => r.bulk[name][w], (r, w) => r.bulk.error[name][w]];
const OPTICS = [
  ['cExt', 'Extinction cross section C_ext', 'µm²', ...at('cExt')],
  ['cSca', 'Scattering cross section C_sca', 'µm²', ...at('cSca')],
  ['cAbs', 'Absorption cross section C_abs', 'µm²', ...at('cAbs')],
  ['cBack', 'Backscattering cross section C_back', 'µm²', ...at('cBack')],
  ['qExt', 'Extinction efficiency C_ext / ⟨πr²⟩', '', ...perArea('cExt')],
  ['qSca', 'Scattering efficiency C_sca / ⟨πr²⟩', '', ...perArea('cSca')],
  ['ssa', 'Single-scattering albedo ω₀', '', ...at('ssa')],
  ['g', 'Asymmetry parameter g', '', ...at('g')],
  ['lidarRatio', 'Lidar ratio', 'sr', ...at('lidarRatio')],
];
const COEFFICIENTS = [
  ['bExt', 'Extinction coefficient', 'Mm⁻¹', ...bulk('ext')],
  ['bSca', 'Scattering coefficient', 'Mm⁻¹', ...bulk('sca')],
  ['bAbs', 'Absorption coefficient', 'Mm⁻¹', ...bulk('abs')],
  ['bBack', 'Backscatter coefficient', 'Mm⁻¹', ...bulk('back')],
];
const RUN = [
  ['spheres', 'Spheres evaluated', '', (r, w) => r.spheresEvaluated[w], null],
  ['rLow', 'Smallest radius integrated', 'µm', (r, w) => r.rLow[w], null],
  ['rHigh', 'Largest radius integrated', 'µm', (r, w) => r.rHigh[w], null],
];
const EXPANSION = ['alpha1', 'alpha2', 'alpha3', 'alpha4', 'beta1', 'beta2'];
const SYMBOLS = { alpha1: 'α1', alpha2: 'α2', alpha3: 'α3', alpha4: 'α4', beta1: 'β1', beta2: 'β2' };
const ELEMENTS = ['F11', 'F12', 'F33', 'F34'];
const MAX_MOMENT_ROWS = 1000;
const MAX_ANGLES = 100000;
const TYPING_PAUSE_MS = 100;

// The numbers of a list such as "0.44 0.55, 0.87"; what is not a number
// stays NaN, for the library to refuse.
function numbers(text) {
  return text.split(/[\s,;]+/).filter((t) => t !== '').map(Number);
}

// The engine's request for the form, and its wavelengths, which the task
// computes one at a time.
function requestOf(form) {
  const v = form.values();
  const radius = (r, d) => (v.size === 'diameter' ? form.number(d) / 2 : form.number(r));
  let distribution;
  if (v.distribution === 'lognormal') {
    distribution = { family: 'lognormal', rMedian: radius('rMedian', 'dMedian'), sigmaG: form.number('sigmaG') };
  } else if (v.distribution === 'gamma') {
    distribution = { family: 'gamma', rEff: radius('rEff', 'dEff'), vEff: form.number('vEff') };
  } else {
    distribution = { family: 'bins', ...parseBins(v.bins), sizeKind: v.size, valueKind: v.binValues };
  }
  const count = form.number('angles');
  if (!Number.isInteger(count) || count < 0) throw new RangeError('the number of angles must be a whole number');
  // Past the library's limit one angle more is enough for it to say so.
  const n = Math.min(count, MAX_ANGLES + 1);
  const angles = Array.from({ length: n }, (_, i) => (n === 1 ? 0 : (180 * i) / (n - 1)));
  const wavelengths = numbers(v.wavelength);
  const request = {
    distribution, mRe: form.number('n'), mIm: form.number('k'), medium: form.number('medium'), angles,
    moments: form.number('moments'), rtol: form.number('rtol'),
  };
  if (v.expansion) request.expansion = 1;
  if (v.distribution === 'bins') request.bulk = { concentration: 'number' };
  else if (v.concentration !== '') request.bulk = { concentration: form.number('concentration') };
  return { request, wavelengths: wavelengths.length ? wavelengths : [NaN] };
}

// An empty table, named for assistive technology.
function table(label, className) {
  const t = document.createElement('table');
  t.className = className;
  t.setAttribute('aria-label', label);
  return t;
}

function headerRow(t, texts) {
  const tr = t.createTHead().insertRow();
  for (const text of texts) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = text;
    tr.append(th);
  }
}

export default {
  id: 'population',
  title: 'Population',

  create(root, app) {
    let result = null;
    let inputs = null;
    let timer = null;
    let generation = 0;
    let running = false;
    let lastChange = -Infinity;

    const status = new RunStatus('population', () => app.computer.cancel());
    const form = new Form('population', FIELDS, (key) => {
      showFields();
      if (key === 'scale') drawWavelength();
      else schedule();
    });

    // The bins from a CSV file go into the text field, and so into the
    // address, as if pasted.
    const file = document.createElement('input');
    file.type = 'file';
    file.id = 'population-binsFile';
    file.accept = '.csv,.txt,.tsv,text/csv,text/plain';
    const fileLabel = document.createElement('label');
    fileLabel.htmlFor = file.id;
    fileLabel.textContent = 'Read the bins from a CSV file';
    const fileField = document.createElement('div');
    fileField.className = 'field field-file';
    fileField.append(fileLabel, file);
    form.controls.get('bins').closest('.field').after(fileField);
    file.addEventListener('change', async () => {
      if (file.files.length) form.set('bins', (await file.files[0].text()).trim());
    });

    const showFields = () => {
      const v = form.values();
      const diameters = v.size === 'diameter';
      const kind = v.distribution;
      form.show('rMedian', kind === 'lognormal' && !diameters);
      form.show('dMedian', kind === 'lognormal' && diameters);
      form.show('sigmaG', kind === 'lognormal');
      form.show('rEff', kind === 'gamma' && !diameters);
      form.show('dEff', kind === 'gamma' && diameters);
      form.show('vEff', kind === 'gamma');
      form.show('bins', kind === 'bins');
      form.show('binValues', kind === 'bins');
      fileField.hidden = kind !== 'bins';
      form.show('concentration', kind !== 'bins');
    };
    showFields();

    const results = table('Bulk optical properties of the population', 'results population-results');
    const resultsBox = document.createElement('div');
    resultsBox.className = 'table-scroll';
    resultsBox.append(results);
    const sizes = table('The size distribution', 'results');

    const pick = document.createElement('div');
    pick.className = 'field wavelength-pick';
    const pickLabel = document.createElement('label');
    pickLabel.htmlFor = 'population-show';
    pickLabel.textContent = 'Phase matrix and moments at the wavelength';
    const pickSelect = document.createElement('select');
    pickSelect.id = 'population-show';
    pickSelect.addEventListener('change', drawWavelength);
    pick.append(pickLabel, pickSelect);

    const plots = new PlotGrid();
    const box = (name) => plots.box(name);
    const f11Plot = new CurvePlot(box('F11'), {
      title: 'Phase function F11', xLabel: 'Scattering angle (°)', yLabel: 'F11', series: ['F11'], logY: true,
    });
    const ratioPlot = new CurvePlot(box('ratios'), {
      title: 'Phase matrix over F11', xLabel: 'Scattering angle (°)', yLabel: 'ratio to F11',
      series: ['−F12/F11', 'F33/F11', 'F34/F11'], yRange: [-1, 1],
    });
    const momentPlot = new CurvePlot(box('moments'), {
      title: 'Legendre moments χ_l', xLabel: 'l', yLabel: 'χ_l', series: ['χ_l'],
    });
    const distributionPlot = new CurvePlot(box('distribution'), {
      title: 'Size distribution', xLabel: 'Radius (µm)', yLabel: 'dN/dln r, normalised', series: ['dN/dln r'],
      logX: true,
    });
    const spectrumPlot = new CurvePlot(box('spectrum'), {
      title: 'Cross sections against wavelength', xLabel: 'Wavelength (µm)', yLabel: 'C (µm²)',
      series: ['C_ext', 'C_sca', 'C_abs'],
    });
    const plotBox = (name) => root.querySelector(`[data-plot="${name}"]`);

    const moments = table('Legendre moments and expansion coefficients', 'results moments');
    const momentsBox = document.createElement('div');
    momentsBox.className = 'table-scroll moments-scroll';
    const momentsNote = document.createElement('p');
    momentsNote.className = 'note';
    momentsBox.append(moments);

    // The rows shown for a result: the optics, the coefficients when
    // asked for, how the integration went.
    const rowsOf = (r) => [...OPTICS, ...(r.bulk ? COEFFICIENTS : []), ...RUN];
    const wavelengthText = (w) => formatDerived(result.wavelengthValues[w]);

    const bulkTable = () => result && {
      version: app.version, inputs,
      columns: [{ name: 'wavelength', unit: 'µm' }, ...rowsOf(result).flatMap(([key, , unit, , error]) => [
        { name: key, unit }, ...(error ? [{ name: `${key}_error`, unit }] : [])]), { name: 'status' }],
      rows: Array.from({ length: result.wavelengths }, (_, w) => [
        wavelengthText(w), ...rowsOf(result).flatMap(([, , , value, error]) => [
          formatDerived(value(result, w)), ...(error ? [formatError(error(result, w))] : [])]),
        String(result.status[w])]),
    };
    const phaseTable = () => result?.F11 && {
      version: app.version, inputs,
      columns: [{ name: 'wavelength', unit: 'µm' }, { name: 'angle', unit: 'degree' },
                ...ELEMENTS.flatMap((e) => [{ name: e }, { name: `${e}_error` }])],
      rows: Array.from({ length: result.wavelengths * result.angles.length }, (_, i) => {
        const w = Math.floor(i / result.angles.length);
        return [wavelengthText(w), formatDerived(result.angles[i % result.angles.length]),
                ...ELEMENTS.flatMap((e) => [formatDerived(result[e][i]), formatError(result.error[e][i])])];
      }),
    };
    const momentNames = () => ['moments', ...(result.alpha1 ? EXPANSION : [])];
    const momentTable = () => result?.moments && {
      version: app.version, inputs,
      columns: [{ name: 'wavelength', unit: 'µm' }, { name: 'l' },
                ...momentNames().flatMap((e) => [{ name: e }, { name: `${e}_error` }])],
      rows: Array.from({ length: result.moments.length }, (_, i) => {
        const count = result.moments.length / result.wavelengths;
        return [wavelengthText(Math.floor(i / count)), String(i % count),
                ...momentNames().flatMap((e) => [formatDerived(result[e][i]), formatError(result.error[e][i])])];
      }),
    };
    const distributionTable = () => result && {
      version: app.version, inputs,
      columns: [{ name: 'radius', unit: 'µm' }, { name: 'dN/dr', unit: 'µm⁻¹' }, { name: 'dN/dln r' }],
      rows: Array.from(result.distribution.r, (r, i) => [
        formatDerived(r), formatDerived(result.distribution.pdf[i]), formatDerived(r * result.distribution.pdf[i])]),
    };
    const downloads = document.createElement('div');
    downloads.className = 'download-bar';
    downloads.append(downloadButtons('bulk properties', 'quenlite-population', bulkTable),
                     downloadButtons('phase matrix', 'quenlite-population-phase-matrix', phaseTable),
                     downloadButtons('moments', 'quenlite-population-moments', momentTable),
                     downloadButtons('distribution', 'quenlite-population-distribution', distributionTable));

    layOut(root, [form.element, status.element],
           [resultsBox, sizes, downloads, pick, plots.element, momentsNote, momentsBox]);

    function showTables(r) {
      results.replaceChildren();
      headerRow(results, ['', ...Array.from({ length: r.wavelengths }, (_, w) => [`${wavelengthText(w)} µm`, '±'])
        .flat()]);
      const body = results.createTBody();
      for (const [key, label, unit, value, error] of rowsOf(r)) {
        const tr = body.insertRow();
        const th = document.createElement('th');
        th.scope = 'row';
        th.textContent = unit ? `${label} (${unit})` : label;
        tr.append(th);
        for (let w = 0; w < r.wavelengths; ++w) {
          const v = tr.insertCell();
          v.dataset.quantity = key;
          v.dataset.wavelength = String(w);
          v.textContent = formatDerived(value(r, w));
          const e = tr.insertCell();
          e.className = 'error';
          if (error) {
            e.dataset.error = key;
            e.dataset.wavelength = String(w);
            e.textContent = formatError(error(r, w));
          }
        }
      }
      const d = r.distribution;
      sizes.replaceChildren();
      const rows = [['rEff', 'Effective radius r_eff', 'µm', d.rEff], ['vEff', 'Effective variance v_eff', '', d.vEff],
                    ['volume', 'Mean volume ⟨4/3 πr³⟩', 'µm³', r.volume[0]],
                    ['area', 'Mean projected area ⟨πr²⟩', 'µm²', r.area[0]]];
      if (r.concentration !== null) rows.push(['concentration', 'Number concentration', 'cm⁻³', r.concentration]);
      for (const [key, label, unit, value] of rows) {
        const tr = sizes.insertRow();
        const th = document.createElement('th');
        th.scope = 'row';
        th.textContent = unit ? `${label} (${unit})` : label;
        tr.append(th);
        const td = tr.insertCell();
        td.dataset.quantity = key;
        td.textContent = formatDerived(value);
      }
    }

    // The phase matrix and the moments of the wavelength picked.
    function drawWavelength() {
      if (!result) return;
      const w = Math.min(Number(pickSelect.value) || 0, result.wavelengths - 1);
      const n = result.F11 ? result.angles.length : 0;
      plotBox('F11').hidden = n === 0;
      plotBox('ratios').hidden = n === 0;
      if (n > 0) {
        const part = (name) => result[name].subarray(w * n, (w + 1) * n);
        const [f11, f12, f33, f34] = ELEMENTS.map(part);
        f11Plot.setAxes({ logY: form.values().scale === 'log' });
        f11Plot.set(result.angles, [f11]);
        ratioPlot.set(result.angles, [f12.map((v, i) => -v / f11[i]), f33.map((v, i) => v / f11[i]),
                                      f34.map((v, i) => v / f11[i])]);
      }
      const count = result.moments ? result.moments.length / result.wavelengths : 0;
      plotBox('moments').hidden = count === 0;
      momentsBox.hidden = count === 0;
      momentsNote.hidden = count <= MAX_MOMENT_ROWS;
      moments.replaceChildren();
      if (count === 0) return;
      const names = momentNames();
      momentPlot.set(Float64Array.from({ length: count }, (_, l) => l), [result.moments.subarray(w * count, (w + 1) * count)]);
      headerRow(moments, ['l', 'χ_l', '±', ...names.slice(1).map((e) => SYMBOLS[e])]);
      const body = moments.createTBody();
      for (let l = 0; l < Math.min(count, MAX_MOMENT_ROWS); ++l) {
        const tr = body.insertRow();
        const i = w * count + l;
        const cells = [String(l), formatDerived(result.moments[i]), formatError(result.error.moments[i]),
                       ...names.slice(1).map((e) => formatDerived(result[e][i]))];
        for (const [k, text] of cells.entries()) {
          const td = tr.insertCell();
          if (k > 0) td.dataset.column = ['', 'moment', 'error', ...names.slice(1)][k];
          td.textContent = text;
        }
      }
      momentsNote.textContent = `The first ${MAX_MOMENT_ROWS} of ${count} moments are shown; the download holds all.`;
    }

    function show(r) {
      result = r;
      showTables(r);
      const several = r.wavelengths > 1;
      pick.hidden = !several;
      const before = pickSelect.value;
      pickSelect.replaceChildren(...Array.from({ length: r.wavelengths }, (_, w) => {
        const o = document.createElement('option');
        o.value = String(w);
        o.textContent = `${wavelengthText(w)} µm`;
        return o;
      }));
      if (before !== '' && Number(before) < r.wavelengths) pickSelect.value = before;
      plotBox('spectrum').hidden = !several;
      if (several) spectrumPlot.set(r.wavelengthValues, [r.cExt, r.cSca, r.cAbs]);
      const d = r.distribution;
      distributionPlot.set(d.r, [Array.from(d.r, (x, i) => x * d.pdf[i])]);
      drawWavelength();
    }

    function clear() {
      result = null;
      results.replaceChildren();
      sizes.replaceChildren();
      moments.replaceChildren();
    }

    // What the library said of wavelengths that did not converge.
    function notes(r) {
      const lines = [];
      for (let w = 0; w < r.wavelengths; ++w) {
        if (r.status[w] === 0) continue;
        lines.push(`At ${wavelengthText(w)} µm: ${r.statusTexts[w]} (status ${r.status[w]}). ${r.messages[w]}`);
      }
      return lines.length ? lines.join(' ') : null;
    }

    async function compute() {
      const mine = ++generation;
      let work;
      try {
        work = requestOf(form);
      } catch (e) {
        if (!(e instanceof BinsError || e instanceof RangeError)) throw e;
        clear();
        status.failed(e);
        root.dataset.computed = String(Number(root.dataset.computed ?? 0) + 1);
        return;
      }
      inputs = form.values();
      const spectrum = work.wavelengths.length > 1;
      status.running(spectrum ? `Computing ${work.wavelengths.length} wavelengths` : 'Computing');
      const started = performance.now();
      running = true;
      try {
        const r = await app.computer.runCancellable('population', work, {
          onProgress: (done, total) => status.progress(done, total, 'wavelengths'), atOnce: true,
        });
        if (mine !== generation) return;
        show(r);
        const spheres = r.spheresEvaluated.reduce((a, b) => a + b, 0);
        status.finished(`${spheres} spheres in ${Math.round(performance.now() - started)} ms`);
        status.note(notes(r));
      } catch (e) {
        if (mine !== generation) return;
        clear();
        status.failed(e);
      } finally {
        if (mine === generation) running = false;
      }
      root.dataset.computed = String(Number(root.dataset.computed ?? 0) + 1);
    }

    // A change to a quiet panel starts at once; changes that follow one
    // another closely (typing) wait for a pause, and then replace the
    // computation in progress.
    function schedule() {
      clearTimeout(timer);
      const now = performance.now();
      const quiet = !running && now - lastChange > TYPING_PAUSE_MS;
      lastChange = now;
      if (quiet) compute();
      else timer = setTimeout(compute, TYPING_PAUSE_MS);
    }

    return { activate: schedule };
  },
};
