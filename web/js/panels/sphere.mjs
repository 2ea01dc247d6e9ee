// One sphere: the efficiencies and cross sections, the asymmetry
// parameter, albedo and lidar ratio, and the angular quantities plotted.
import { downloadButtons } from '../download.mjs';
import { formatDerived, formatFloat } from '../format.mjs';
import { Form } from '../form.mjs';
import { layOut, PlotGrid } from '../layout.mjs';
import { CurvePlot, PolarPlot } from '../plots.mjs';
import { RunStatus } from '../run_status.mjs';

const FIELDS = [
  { key: 'size', label: 'Size given as', kind: 'select', value: 'radius',
    options: [['radius', 'radius'], ['diameter', 'diameter'], ['x', 'size parameter x']] },
  { key: 'radius', label: 'Radius', unit: 'µm', kind: 'number', value: 0.5 },
  { key: 'diameter', label: 'Diameter', unit: 'µm', kind: 'number', value: 1 },
  { key: 'x', label: 'Size parameter x = 2π r n_medium / λ', kind: 'number', value: 5 },
  { key: 'wavelength', label: 'Wavelength in vacuum', unit: 'µm', kind: 'number', value: 0.55 },
  { key: 'n', label: 'Sphere refractive index, real part n', kind: 'number', value: 1.33 },
  { key: 'k', label: 'Sphere refractive index, imaginary part k', kind: 'number', value: 0,
    hint: 'positive for an absorbing sphere' },
  { key: 'medium', label: 'Refractive index of the medium', kind: 'number', value: 1 },
  { key: 'nang', label: 'Angles from 0° to 90°', kind: 'number', value: 181,
    hint: 'the grid has 2 nang - 1 angles from 0° to 180°' },
  { key: 'scale', label: 'Phase function axis', kind: 'select', value: 'log',
    options: [['log', 'logarithmic'], ['linear', 'linear']] },
];

const RESULTS = [
  ['x', 'Size parameter x', ''], ['mRe', 'Relative index m, real', ''], ['mIm', 'Relative index m, imaginary', ''],
  ['qext', 'Extinction efficiency Q_ext', ''], ['qsca', 'Scattering efficiency Q_sca', ''],
  ['qabs', 'Absorption efficiency Q_abs', ''], ['qback', 'Backscattering efficiency Q_back', ''],
  ['g', 'Asymmetry parameter g', ''], ['albedo', 'Single-scattering albedo ω₀', ''],
  ['lidarRatio', 'Lidar ratio', 'sr'], ['cext', 'Extinction cross section', 'µm²'],
  ['csca', 'Scattering cross section', 'µm²'], ['cabs', 'Absorption cross section', 'µm²'],
  ['cback', 'Backscattering cross section', 'µm²'],
];
// The library's own floats, shown as such; the rest are derived in double.
const FLOATS = new Set(['x', 'mRe', 'mIm', 'qext', 'qsca', 'qback', 'g']);

// x and m of the inputs, and the radius for the cross sections.
function sphereOf(form) {
  const v = form.values();
  const wavelength = form.number('wavelength');
  const medium = form.number('medium');
  const k = 2 * Math.PI * medium / wavelength;  // wavenumber in the medium, 1/µm
  let radius;
  let x;
  if (v.size === 'x') {
    x = form.number('x');
    radius = x / k;
  } else {
    radius = v.size === 'radius' ? form.number('radius') : form.number('diameter') / 2;
    x = k * radius;
  }
  return {
    x, radius, mRe: form.number('n') / medium, mIm: form.number('k') / medium,
    nang: form.number('nang'),
  };
}

export default {
  id: 'sphere',
  title: 'One sphere',

  create(root, app) {
    let result = null;
    let inputs = null;
    let busy = false;
    let again = false;

    const status = new RunStatus('sphere', () => app.computer.cancel());
    const form = new Form('sphere', FIELDS, (key) => {
      if (key === 'size') showSizeField();
      if (key === 'scale') redraw();
      else schedule();
    });
    const showSizeField = () => {
      const mode = form.values().size;
      for (const key of ['radius', 'diameter', 'x']) form.show(key, key === mode);
    };
    showSizeField();

    const table = document.createElement('table');
    table.className = 'results';
    table.setAttribute('aria-label', 'Results for one sphere');
    const cells = new Map();
    for (const [key, label, unit] of RESULTS) {
      const tr = table.insertRow();
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = unit ? `${label} (${unit})` : label;
      const td = tr.insertCell();
      tr.prepend(th);
      td.dataset.quantity = key;
      cells.set(key, td);
    }

    const plots = new PlotGrid();
    const box = (name) => plots.box(name);
    const phasePlot = new CurvePlot(box('phase'), {
      title: 'Phase function', xLabel: 'Scattering angle (°)', yLabel: 'P(θ)', series: ['P(θ)'],
      logY: form.values().scale === 'log',
    });
    const polarPlot = new PolarPlot(box('polar'), { title: 'Phase function, polar (logarithmic radius)' });
    const amplitudePlot = new CurvePlot(box('amplitudes'), {
      title: '|S1|² and |S2|²', xLabel: 'Scattering angle (°)', yLabel: '|S|²', series: ['|S1|²', '|S2|²'],
      logY: true,
    });
    const polarisationPlot = new CurvePlot(box('polarisation'), {
      title: 'Degree of linear polarisation', xLabel: 'Scattering angle (°)', yLabel: '(|S1|² − |S2|²)/(|S1|² + |S2|²)',
      series: ['DoLP'], yRange: [-1, 1],
    });

    const efficiencyTable = () => result && {
      version: app.version, inputs,
      columns: RESULTS.map(([key, label, unit]) => ({ name: key, label, unit })),
      rows: [RESULTS.map(([key]) => cells.get(key).textContent)],
    };
    const angleTable = () => result && {
      version: app.version, inputs,
      columns: [
        { name: 'angle', unit: 'degree' }, { name: 's1_re' }, { name: 's1_im' }, { name: 's2_re' }, { name: 's2_im' },
        { name: 's1_squared' }, { name: 's2_squared' }, { name: 'phase_function' }, { name: 'polarisation' },
      ],
      rows: Array.from(result.angles, (a, k) => [
        formatDerived(a), formatFloat(result.s1Re[k]), formatFloat(result.s1Im[k]), formatFloat(result.s2Re[k]),
        formatFloat(result.s2Im[k]), formatDerived(result.s11[k]), formatDerived(result.s22[k]),
        formatDerived(result.phase[k]), formatDerived(result.polarisation[k]),
      ]),
    };
    const downloads = document.createElement('div');
    downloads.className = 'download-bar';
    downloads.append(downloadButtons('results', 'quenlite-sphere', efficiencyTable),
                     downloadButtons('angular table', 'quenlite-sphere-angles', angleTable));

    layOut(root, [form.element, status.element], [table, downloads, plots.element]);

    function redraw() {
      if (!result) return;
      const log = form.values().scale === 'log';
      phasePlot.setAxes({ logY: log });
      phasePlot.set(result.angles, [result.phase]);
      polarPlot.set(result.angles, result.phase);
      amplitudePlot.set(result.angles, [result.s11, result.s22]);
      polarisationPlot.set(result.angles, [result.polarisation]);
    }

    function show(r) {
      result = r;
      for (const [key] of RESULTS) {
        cells.get(key).textContent = FLOATS.has(key) ? formatFloat(r[key]) : formatDerived(r[key]);
      }
      redraw();
      root.dataset.computed = String(Number(root.dataset.computed ?? 0) + 1);
    }

    async function compute() {
      busy = true;
      const s = sphereOf(form);
      inputs = { ...form.values(), derived: s };
      status.running('Computing');
      const started = performance.now();
      try {
        const r = await app.computer.runCancellable('sphere', s);
        show(r);
        status.finished(`Computed in ${Math.round(performance.now() - started)} ms`);
      } catch (e) {
        result = null;
        for (const td of cells.values()) td.textContent = '';
        status.failed(e);
        root.dataset.computed = String(Number(root.dataset.computed ?? 0) + 1);
      } finally {
        busy = false;
        if (again) {
          again = false;
          compute();
        }
      }
    }

    // Inputs that change faster than the results come in are coalesced:
    // one computation at a time, and the latest inputs next.
    function schedule() {
      if (busy) again = true;
      else compute();
    }

    return { activate: schedule };
  },
};
