// Sweeps: the efficiencies, the asymmetry parameter and the albedo against
// the size parameter, the radius or the wavelength, the other inputs held.
// Long sweeps show their progress and can be cancelled.
import { downloadButtons } from '../download.mjs';
import { formatDerived, formatFloat } from '../format.mjs';
import { indexFields, MEDIUM } from '../fields.mjs';
import { Form } from '../form.mjs';
import { layOut, PlotGrid } from '../layout.mjs';
import { CurvePlot } from '../plots.mjs';
import { RunStatus } from '../run_status.mjs';

const MAX_POINTS = 1000000;

const VARIABLES = {
  x: { label: 'Size parameter x', unit: '' },
  radius: { label: 'Radius', unit: 'µm' },
  wavelength: { label: 'Wavelength in vacuum', unit: 'µm' },
};

const FIELDS = [
  { key: 'variable', label: 'Sweep over', kind: 'select', value: 'x',
    options: Object.entries(VARIABLES).map(([k, v]) => [k, v.label.toLowerCase()]) },
  { key: 'from', label: 'From', kind: 'number', value: 0.1 },
  { key: 'to', label: 'To', kind: 'number', value: 50 },
  { key: 'points', label: 'Points', kind: 'number', value: 500, hint: `1 to ${MAX_POINTS}` },
  { key: 'spacing', label: 'Spacing', kind: 'select', value: 'log',
    options: [['log', 'logarithmic'], ['linear', 'linear']] },
  { key: 'radius', label: 'Radius', unit: 'µm', kind: 'number', value: 0.5 },
  { key: 'wavelength', label: 'Wavelength in vacuum', unit: 'µm', kind: 'number', value: 0.55 },
  ...indexFields('', 'Sphere', 1.5, 0.001, 'an absorbing sphere'),
  MEDIUM,
];

// The swept values and each sphere's x and m.
function sweepOf(form) {
  const v = form.values();
  const from = form.number('from');
  const to = form.number('to');
  const points = form.number('points');
  if (!Number.isInteger(points) || points < 1 || points > MAX_POINTS) {
    throw new RangeError(`the number of points must be a whole number from 1 to ${MAX_POINTS}`);
  }
  const log = v.spacing === 'log';
  if (log && !(from > 0 && to > 0)) throw new RangeError('a logarithmic sweep needs positive ends');
  const values = new Float64Array(points);
  for (let i = 0; i < points; ++i) {
    const t = points === 1 ? 0 : i / (points - 1);
    values[i] = log ? from * (to / from) ** t : from + (to - from) * t;
  }
  const medium = form.number('medium');
  const x = new Float32Array(points);
  for (let i = 0; i < points; ++i) {
    const wavelength = v.variable === 'wavelength' ? values[i] : form.number('wavelength');
    const radius = v.variable === 'radius' ? values[i] : form.number('radius');
    x[i] = v.variable === 'x' ? values[i] : (2 * Math.PI * medium * radius) / wavelength;
  }
  return {
    values, log, variable: v.variable, x,
    mRe: new Float32Array(points).fill(form.number('n') / medium),
    mIm: new Float32Array(points).fill(form.number('k') / medium),
  };
}

export default {
  id: 'sweep',
  title: 'Sweep',

  create(root, app) {
    let result = null;
    let sweep = null;
    let inputs = null;
    let timer = null;

    const status = new RunStatus('sweep', () => app.computer.cancel());
    const form = new Form('sweep', FIELDS, () => {
      showFields();
      schedule();
    });
    const showFields = () => {
      const variable = form.values().variable;
      form.show('radius', variable === 'wavelength');
      form.show('wavelength', variable === 'radius');
    };
    showFields();

    const plots = new PlotGrid();
    const box = (name) => plots.box(name);
    const axisLabel = () => {
      const v = VARIABLES[form.values().variable];
      return v.unit ? `${v.label} (${v.unit})` : v.label;
    };
    const efficiencyPlot = new CurvePlot(box('efficiencies'), {
      title: 'Efficiencies', xLabel: axisLabel(), yLabel: 'Q', series: ['Q_ext', 'Q_sca', 'Q_abs', 'Q_back'],
    });
    const asymmetryPlot = new CurvePlot(box('asymmetry'), {
      title: 'Asymmetry parameter and albedo', xLabel: axisLabel(), yLabel: 'g, ω₀', series: ['g', 'ω₀'],
    });

    const sweepTable = () => result && {
      version: app.version, inputs,
      columns: [
        { name: sweep.variable, unit: VARIABLES[sweep.variable].unit }, { name: 'x' }, { name: 'qext' },
        { name: 'qsca' }, { name: 'qabs' }, { name: 'qback' }, { name: 'g' }, { name: 'albedo' }, { name: 'status' },
      ],
      rows: Array.from(sweep.values, (v, i) => [
        formatDerived(v), formatFloat(sweep.x[i]), formatFloat(result.qext[i]), formatFloat(result.qsca[i]),
        formatDerived(result.qabs[i]), formatFloat(result.qback[i]), formatFloat(result.g[i]),
        formatDerived(result.albedo[i]), String(result.status[i]),
      ]),
    };
    const downloads = document.createElement('div');
    downloads.className = 'download-bar';
    downloads.append(downloadButtons('sweep table', 'quenlite-sweep', sweepTable));

    layOut(root, [form.element, status.element], [downloads, plots.element]);

    function show(s, r) {
      const count = s.x.length;
      r.qabs = new Float64Array(count);
      r.albedo = new Float64Array(count);
      for (let i = 0; i < count; ++i) {
        r.qabs[i] = r.qext[i] - r.qsca[i];
        r.albedo[i] = r.qsca[i] / r.qext[i];
      }
      sweep = s;
      result = r;
      for (const p of [efficiencyPlot, asymmetryPlot]) {
        p.options.xLabel = axisLabel();
        p.options.series[0] = p.options.series[0];
        p.setAxes({ logX: s.log });
      }
      efficiencyPlot.set(s.values, [r.qext, r.qsca, r.qabs, r.qback]);
      asymmetryPlot.set(s.values, [r.g, r.albedo]);
      root.dataset.computed = String(Number(root.dataset.computed ?? 0) + 1);
    }

    // A computation that a newer one replaced (and cancelled) leaves the
    // state line to the newer one.
    let generation = 0;

    async function compute() {
      const mine = ++generation;
      let s;
      try {
        s = sweepOf(form);
      } catch (e) {
        status.failed(e);
        return;
      }
      inputs = form.values();
      status.running('Computing');
      const started = performance.now();
      try {
        const r = await app.computer.runCancellable('sweep', { x: s.x, mRe: s.mRe, mIm: s.mIm },
          { onProgress: (done, total) => status.progress(done, total) });
        if (mine !== generation) return;
        show(s, r);
        status.finished(`${s.x.length} spheres in ${Math.round(performance.now() - started)} ms`);
        const rejected = Object.entries(r.texts).map(([code, text]) => {
          const n = r.status.reduce((sum, c) => sum + (c === Number(code)), 0);
          return `${n} of the spheres were rejected by the library: ${text} (status ${code}).`;
        });
        status.note(rejected.length ? rejected.join(' ') : null);
      } catch (e) {
        if (mine === generation) status.failed(e);
      }
    }

    function schedule() {
      clearTimeout(timer);
      timer = setTimeout(compute, 200);
    }

    return { activate: schedule };
  },
};
