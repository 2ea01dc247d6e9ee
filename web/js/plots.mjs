// The page's plots: curves against angle, size or wavelength drawn by
// uPlot (from npm, served from vendor/), and the polar phase function,
// which uPlot does not draw, on a canvas of its own.
import uPlot from '../vendor/uPlot.esm.js';

const COLOURS = ['#1f5fa8', '#c2410c', '#15803d', '#7e22ce', '#a16207'];

// Values a log axis can show: non-positive and non-finite ones become gaps.
function forLog(values) {
  return Array.from(values, (v) => (v > 0 && Number.isFinite(v) ? v : null));
}

function forLinear(values) {
  return Array.from(values, (v) => (Number.isFinite(v) ? v : null));
}

// A curve plot in `container`: set(x, ys) draws; logY(flag) and logX(flag)
// switch the axes.
export class CurvePlot {
  constructor(container, { title, xLabel, yLabel, series, logX = false, logY = false, yRange = null }) {
    this.container = container;
    this.options = { title, xLabel, yLabel, series, logX, logY, yRange };
    this.data = null;
    this.plot = null;
    this.resize = new ResizeObserver(() => this.fit());
    this.resize.observe(container);
  }

  width() { return Math.max(280, Math.floor(this.container.clientWidth || 600)); }

  build() {
    const o = this.options;
    this.plot?.destroy();
    const opts = {
      title: o.title,
      width: this.width(),
      height: 300,
      scales: {
        x: { time: false, distr: o.logX ? 3 : 1 },
        y: o.logY ? { distr: 3 } : (o.yRange ? { range: o.yRange } : {}),
      },
      axes: [{ label: o.xLabel }, { label: o.yLabel, size: 70 }],
      series: [{ label: o.xLabel }, ...o.series.map((label, i) => ({
        label, stroke: COLOURS[i % COLOURS.length], width: 1.5, points: { show: false },
      }))],
      legend: { live: true },
      cursor: { drag: { x: true, y: false } },
    };
    this.plot = new uPlot(opts, this.prepared(), this.container);
    this.plot.root.querySelector('canvas')?.setAttribute('aria-label', o.title);
  }

  prepared() {
    const o = this.options;
    const [x, ...ys] = this.data ?? [[], ...o.series.map(() => [])];
    return [forLinear(x), ...ys.map((y) => (o.logY ? forLog(y) : forLinear(y)))];
  }

  set(x, ys) {
    this.data = [x, ...ys];
    if (!this.plot) this.build();
    else this.plot.setData(this.prepared());
  }

  setAxes({ logX = this.options.logX, logY = this.options.logY } = {}) {
    if (logX === this.options.logX && logY === this.options.logY && this.plot) return;
    this.options.logX = logX;
    this.options.logY = logY;
    if (this.data) this.build();
  }

  fit() {
    if (this.plot) this.plot.setSize({ width: this.width(), height: 300 });
  }
}

// The phase function around the sphere: the angle from the forward
// direction (to the right) and its mirror image below, the radius the
// decimal logarithm over the decades shown.
export class PolarPlot {
  constructor(container, { title, decades = 6 }) {
    this.container = container;
    this.title = title;
    this.decades = decades;
    this.figure = document.createElement('figure');
    this.figure.className = 'polar';
    this.canvas = document.createElement('canvas');
    this.canvas.setAttribute('role', 'img');
    this.canvas.setAttribute('aria-label', title);
    const caption = document.createElement('figcaption');
    caption.textContent = title;
    this.figure.append(caption, this.canvas);
    container.append(this.figure);
    this.resize = new ResizeObserver(() => this.draw());
    this.resize.observe(container);
  }

  set(anglesDeg, values) {
    this.angles = anglesDeg;
    this.values = values;
    this.draw();
  }

  draw() {
    if (!this.values) return;
    const size = Math.max(260, Math.min(420, Math.floor(this.container.clientWidth || 360)));
    const ratio = window.devicePixelRatio || 1;
    this.canvas.width = size * ratio;
    this.canvas.height = size * ratio;
    this.canvas.style.width = `${size}px`;
    this.canvas.style.height = `${size}px`;
    const g = this.canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, size, size);
    const c = size / 2;
    const radius = size / 2 - 28;
    let top = -Infinity;
    for (const v of this.values) if (v > 0 && Number.isFinite(v)) top = Math.max(top, Math.log10(v));
    if (!Number.isFinite(top)) return;
    top = Math.ceil(top);
    const bottom = top - this.decades;
    const r = (v) => (v > 0 ? Math.max(0, (Math.log10(v) - bottom) / this.decades) * radius : 0);

    g.strokeStyle = '#d0d5dd';
    g.fillStyle = '#555';
    g.font = '11px system-ui, sans-serif';
    g.lineWidth = 1;
    for (let d = 1; d <= this.decades; ++d) {
      g.beginPath();
      g.arc(c, c, (d / this.decades) * radius, 0, 2 * Math.PI);
      g.stroke();
      // Decade labels along 75 degrees, clear of the 90-degree label.
      const rr = (d / this.decades) * radius;
      if (d % 2 === 0) g.fillText(`1e${bottom + d}`, c + rr * 0.2588 + 2, c - rr * 0.9659);
    }
    for (let a = 0; a < 360; a += 30) {
      const t = (a * Math.PI) / 180;
      g.beginPath();
      g.moveTo(c, c);
      g.lineTo(c + radius * Math.cos(t), c - radius * Math.sin(t));
      g.stroke();
      const label = a <= 180 ? a : 360 - a;
      g.fillText(`${label}°`, c + (radius + 12) * Math.cos(t) - 8, c - (radius + 12) * Math.sin(t) + 4);
    }
    g.strokeStyle = COLOURS[0];
    g.lineWidth = 1.5;
    for (const side of [1, -1]) {
      g.beginPath();
      this.angles.forEach((deg, k) => {
        const t = (deg * Math.PI) / 180;
        const rr = r(this.values[k]);
        const px = c + rr * Math.cos(t);
        const py = c - side * rr * Math.sin(t);
        if (k === 0) g.moveTo(px, py);
        else g.lineTo(px, py);
      });
      g.stroke();
    }
  }
}
