// One sphere: the efficiencies and cross sections, the asymmetry
// parameter, albedo and lidar ratio, and the angular quantities plotted.
import { indexFields, MEDIUM, NANG, scaleField } from '../fields.mjs';
import { Form } from '../form.mjs';
import { layOut } from '../layout.mjs';
import { RunStatus } from '../run_status.mjs';
import { SphereView, sphereComputation } from '../sphere_view.mjs';

const FIELDS = [
  { key: 'size', label: 'Size given as', kind: 'select', value: 'radius',
    options: [['radius', 'radius'], ['diameter', 'diameter'], ['x', 'size parameter x']] },
  { key: 'radius', label: 'Radius', unit: 'µm', kind: 'number', value: 0.5 },
  { key: 'diameter', label: 'Diameter', unit: 'µm', kind: 'number', value: 1 },
  { key: 'x', label: 'Size parameter x = 2π r n_medium / λ', kind: 'number', value: 5 },
  { key: 'wavelength', label: 'Wavelength in vacuum', unit: 'µm', kind: 'number', value: 0.55 },
  ...indexFields('', 'Sphere', 1.33, 0, 'an absorbing sphere'),
  MEDIUM,
  NANG,
  scaleField('Phase function axis'),
];

// The sphere as the library took it, before the optics.
const INPUTS = [
  ['x', 'Size parameter x', ''], ['mRe', 'Relative index m, real', ''], ['mIm', 'Relative index m, imaginary', ''],
];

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
    const status = new RunStatus('sphere', () => app.computer.cancel());
    const form = new Form('sphere', FIELDS, (key) => {
      if (key === 'size') showSizeField();
      if (key === 'scale') view.redraw(logScale());
      else schedule();
    });
    const showSizeField = () => {
      const mode = form.values().size;
      for (const key of ['radius', 'diameter', 'x']) form.show(key, key === mode);
    };
    showSizeField();
    const logScale = () => form.values().scale === 'log';
    const view = new SphereView({ label: 'one sphere', stem: 'quenlite-sphere', inputs: INPUTS,
                                  version: () => app.version });
    layOut(root, [form.element, status.element], view.elements);

    const schedule = sphereComputation({ root, app, form, status, view, task: 'sphere', sphereOf, logScale });

    return { activate: schedule };
  },
};
