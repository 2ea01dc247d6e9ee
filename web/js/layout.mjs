// A panel's layout: its inputs in a column beside its outputs, and a grid
// of plot boxes, each named for the tests and the tools (data-plot).
export function layOut(root, inputs, outputs) {
  const left = document.createElement('div');
  left.className = 'inputs';
  left.append(...inputs);
  const right = document.createElement('div');
  right.className = 'outputs';
  right.append(...outputs);
  root.append(left, right);
}

export class PlotGrid {
  constructor() {
    this.element = document.createElement('div');
    this.element.className = 'plots';
  }

  box(name) {
    const d = document.createElement('div');
    d.className = 'plot';
    d.dataset.plot = name;
    this.element.append(d);
    return d;
  }
}
