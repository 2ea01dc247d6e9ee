// What the page shows of one sphere, homogeneous or coated: the
// efficiencies and cross sections, the asymmetry parameter, albedo and
// lidar ratio in a table, the angular quantities plotted, and both as
// downloads.
import { coalesced } from './coalesce.mjs';
import { downloadButtons } from './download.mjs';
import { formatDerived, formatFloat } from './format.mjs';
import { PlotGrid } from './layout.mjs';
import { CurvePlot, PolarPlot } from './plots.mjs';

// Rows after the sphere's own inputs: [key, label, unit].
const OPTICS = [
  ['qext', 'Extinction efficiency Q_ext', ''], ['qsca', 'Scattering efficiency Q_sca', ''],
  ['qabs', 'Absorption efficiency Q_abs', ''], ['qback', 'Backscattering efficiency Q_back', ''],
  ['g', 'Asymmetry parameter g', ''], ['albedo', 'Single-scattering albedo ω₀', ''],
  ['lidarRatio', 'Lidar ratio', 'sr'], ['cext', 'Extinction cross section', 'µm²'],
  ['csca', 'Scattering cross section', 'µm²'], ['cabs', 'Absorption cross section', 'µm²'],
  ['cback', 'Backscattering cross section', 'µm²'],
];
// The library's own floats among them; the rest are derived in double.
const FLOATS = new Set(['qext', 'qsca', 'qback', 'g']);

export class SphereView {
  // inputs: the rows of the sphere's own inputs as the library took them
  // (floats: x, m), [key, label, unit]; stem names the downloads.
  constructor({ label, stem, inputs, version }) {
    this.rows = [...inputs, ...OPTICS];
    this.floats = new Set([...inputs.map(([key]) => key), ...FLOATS]);
    this.version = version;
    this.result = null;
    this.inputs = null;

    this.table = document.createElement('table');
    this.table.className = 'results';
    this.table.setAttribute('aria-label', `Results for ${label}`);
    this.cells = new Map();
    for (const [key, text, unit] of this.rows) {
      const tr = this.table.insertRow();
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = unit ? `${text} (${unit})` : text;
      const td = tr.insertCell();
      tr.prepend(th);
      td.dataset.quantity = key;
      this.cells.set(key, td);
    }

    this.plots = new PlotGrid();
    const box = (name) => this.plots.box(name);
    this.phasePlot = new CurvePlot(box('phase'), {
      title: 'Phase function', xLabel: 'Scattering angle (°)', yLabel: 'P(θ)', series: ['P(θ)'], logY: true,
    });
    this.polarPlot = new PolarPlot(box('polar'), { title: 'Phase function, polar (logarithmic radius)' });
    this.amplitudePlot = new CurvePlot(box('amplitudes'), {
      title: '|S1|² and |S2|²', xLabel: 'Scattering angle (°)', yLabel: '|S|²', series: ['|S1|²', '|S2|²'],
      logY: true,
    });
    this.polarisationPlot = new CurvePlot(box('polarisation'), {
      title: 'Degree of linear polarisation', xLabel: 'Scattering angle (°)', yLabel: '(|S1|² − |S2|²)/(|S1|² + |S2|²)',
      series: ['DoLP'], yRange: [-1, 1],
    });

    const efficiencyTable = () => this.result && {
      version: this.version(), inputs: this.inputs,
      columns: this.rows.map(([key, text, unit]) => ({ name: key, label: text, unit })),
      rows: [this.rows.map(([key]) => this.cells.get(key).textContent)],
    };
    const angleTable = () => this.result && {
      version: this.version(), inputs: this.inputs,
      columns: [
        { name: 'angle', unit: 'degree' }, { name: 's1_re' }, { name: 's1_im' }, { name: 's2_re' }, { name: 's2_im' },
        { name: 's1_squared' }, { name: 's2_squared' }, { name: 'phase_function' }, { name: 'polarisation' },
      ],
      rows: Array.from(this.result.angles, (a, k) => {
        const r = this.result;
        return [
          formatDerived(a), formatFloat(r.s1Re[k]), formatFloat(r.s1Im[k]), formatFloat(r.s2Re[k]),
          formatFloat(r.s2Im[k]), formatDerived(r.s11[k]), formatDerived(r.s22[k]), formatDerived(r.phase[k]),
          formatDerived(r.polarisation[k]),
        ];
      }),
    };
    this.downloads = document.createElement('div');
    this.downloads.className = 'download-bar';
    this.downloads.append(downloadButtons('results', stem, efficiencyTable),
                          downloadButtons('angular table', `${stem}-angles`, angleTable));
    this.elements = [this.table, this.downloads, this.plots.element];
  }

  // r: sphereOptics of the library's result; inputs: what the downloads
  // record of the form.
  show(r, inputs, logScale) {
    this.result = r;
    this.inputs = inputs;
    for (const [key] of this.rows) {
      this.cells.get(key).textContent = this.floats.has(key) ? formatFloat(r[key]) : formatDerived(r[key]);
    }
    this.redraw(logScale);
  }

  clear() {
    this.result = null;
    for (const td of this.cells.values()) td.textContent = '';
  }

  redraw(logScale) {
    const r = this.result;
    if (!r) return;
    this.phasePlot.setAxes({ logY: logScale });
    this.phasePlot.set(r.angles, [r.phase]);
    this.polarPlot.set(r.angles, r.phase);
    this.amplitudePlot.set(r.angles, [r.s11, r.s22]);
    this.polarisationPlot.set(r.angles, [r.polarisation]);
  }
}

// A sphere panel's computation: the worker's `task` run with the sphere
// of the form (sphereOf()), and its result shown in view, or the library's
// message in status. Returns the function that asks for it.
export function sphereComputation({ root, app, form, status, view, task, sphereOf, logScale }) {
  return coalesced(async () => {
    const s = sphereOf(form);
    const inputs = { ...form.values(), derived: s };
    status.running('Computing');
    const started = performance.now();
    try {
      view.show(await app.computer.runCancellable(task, s), inputs, logScale());
      status.finished(`Computed in ${Math.round(performance.now() - started)} ms`);
    } catch (e) {
      view.clear();
      status.failed(e);
    }
    root.dataset.computed = String(Number(root.dataset.computed ?? 0) + 1);
  });
}
