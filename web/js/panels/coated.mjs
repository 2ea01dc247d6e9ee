// A coated sphere: a core in a concentric shell, with the same results as
// one homogeneous sphere, computed by the library's layered series.
import { indexFields, MEDIUM, NANG, scaleField } from '../fields.mjs';
import { Form } from '../form.mjs';
import { layOut } from '../layout.mjs';
import { RunStatus } from '../run_status.mjs';
import { SphereView, sphereComputation } from '../sphere_view.mjs';

const FIELDS = [
  { key: 'size', label: 'Sizes given as', kind: 'select', value: 'radius',
    options: [['radius', 'radii'], ['diameter', 'diameters']] },
  { key: 'coreRadius', label: 'Core radius', unit: 'µm', kind: 'number', value: 0.3 },
  { key: 'radius', label: 'Outer radius (core and shell)', unit: 'µm', kind: 'number', value: 0.5 },
  { key: 'coreDiameter', label: 'Core diameter', unit: 'µm', kind: 'number', value: 0.6 },
  { key: 'diameter', label: 'Outer diameter (core and shell)', unit: 'µm', kind: 'number', value: 1 },
  { key: 'wavelength', label: 'Wavelength in vacuum', unit: 'µm', kind: 'number', value: 0.55 },
  ...indexFields('core', 'Core', 1.95, 0.79, 'an absorbing core'),
  ...indexFields('shell', 'Shell', 1.45, 0, 'an absorbing shell'),
  MEDIUM,
  NANG,
  scaleField('Phase function axis'),
];

const INPUTS = [
  ['xCore', 'Core size parameter x_core', ''], ['x', 'Outer size parameter x', ''],
  ['coreMRe', 'Core relative index, real', ''], ['coreMIm', 'Core relative index, imaginary', ''],
  ['shellMRe', 'Shell relative index, real', ''], ['shellMIm', 'Shell relative index, imaginary', ''],
];

// Both size parameters, the relative indices, and the outer radius for the
// cross sections.
function sphereOf(form) {
  const diameters = form.values().size === 'diameter';
  const medium = form.number('medium');
  const k = 2 * Math.PI * medium / form.number('wavelength');  // wavenumber in the medium, 1/µm
  const coreRadius = diameters ? form.number('coreDiameter') / 2 : form.number('coreRadius');
  const radius = diameters ? form.number('diameter') / 2 : form.number('radius');
  return {
    xCore: k * coreRadius, x: k * radius, radius,
    core: { mRe: form.number('coreN') / medium, mIm: form.number('coreK') / medium },
    shell: { mRe: form.number('shellN') / medium, mIm: form.number('shellK') / medium },
    nang: form.number('nang'),
  };
}

export default {
  id: 'coated',
  title: 'Coated sphere',

  create(root, app) {
    const status = new RunStatus('coated', () => app.computer.cancel());
    const form = new Form('coated', FIELDS, (key) => {
      if (key === 'size') showSizeFields();
      if (key === 'scale') view.redraw(logScale());
      else schedule();
    });
    const showSizeFields = () => {
      const diameters = form.values().size === 'diameter';
      for (const key of ['coreRadius', 'radius']) form.show(key, !diameters);
      for (const key of ['coreDiameter', 'diameter']) form.show(key, diameters);
    };
    showSizeFields();
    const logScale = () => form.values().scale === 'log';
    const view = new SphereView({ label: 'a coated sphere', stem: 'quenlite-coated', inputs: INPUTS,
                                  version: () => app.version });
    layOut(root, [form.element, status.element], view.elements);

    const schedule = sphereComputation({ root, app, form, status, view, task: 'coated', sphereOf, logScale });

    return { activate: schedule };
  },
};
