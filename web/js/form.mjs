// A panel's inputs: labelled controls built from a list of fields, whose
// values live in the page's URL query under the panel's name
// (sphere.radius=0.5), so that a result is a link.
//
// A field: {key, label, kind: 'number' | 'select' | 'checkbox' |
// 'textarea', value (the default), options [[value, text]], unit, step,
// hint, rows}.
export class Form {
  constructor(panelId, fields, onChange) {
    this.panelId = panelId;
    this.fields = fields;
    this.controls = new Map();
    this.onChange = onChange;
    this.element = document.createElement('div');
    this.element.className = 'form';
    for (const f of fields) this.element.append(this.build(f));
    this.readUrl();
  }

  build(f) {
    const id = `${this.panelId}-${f.key}`;
    const wrap = document.createElement('div');
    wrap.className = `field field-${f.kind}`;
    wrap.dataset.key = f.key;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = f.unit ? `${f.label} (${f.unit})` : f.label;
    let control;
    if (f.kind === 'select') {
      control = document.createElement('select');
      for (const [value, text] of f.options) {
        const o = document.createElement('option');
        o.value = value;
        o.textContent = text;
        control.append(o);
      }
      control.value = f.value;
    } else if (f.kind === 'textarea') {
      control = document.createElement('textarea');
      control.rows = f.rows ?? 6;
      control.spellcheck = false;
      control.value = String(f.value);
    } else {
      control = document.createElement('input');
      if (f.kind === 'checkbox') {
        control.type = 'checkbox';
        control.checked = Boolean(f.value);
      } else {
        // Text, not type=number: what a person typed, bad or not, reaches
        // the library, which says what is wrong with it.
        control.type = 'text';
        control.inputMode = 'decimal';
        control.autocomplete = 'off';
        control.spellcheck = false;
        control.value = String(f.value);
      }
    }
    control.id = id;
    control.name = f.key;
    if (f.hint) control.title = f.hint;
    control.addEventListener(f.kind === 'number' || f.kind === 'textarea' ? 'input' : 'change', () => {
      this.writeUrl();
      this.onChange(f.key);
    });
    this.controls.set(f.key, control);
    if (f.kind === 'checkbox') wrap.append(control, label);
    else wrap.append(label, control);
    return wrap;
  }

  // The raw text of each field (checkboxes: true or false).
  values() {
    const v = {};
    for (const f of this.fields) {
      const c = this.controls.get(f.key);
      v[f.key] = f.kind === 'checkbox' ? c.checked : c.value.trim();
    }
    return v;
  }

  // A number field as a number: NaN for anything that is not one.
  number(key) {
    const text = this.controls.get(key).value.trim();
    return text === '' ? NaN : Number(text);
  }

  // Sets a field as if it had been typed.
  set(key, text) {
    this.controls.get(key).value = text;
    this.writeUrl();
    this.onChange(key);
  }

  show(key, visible) {
    this.controls.get(key).closest('.field').hidden = !visible;
  }

  readUrl() {
    const query = new URLSearchParams(location.search);
    for (const f of this.fields) {
      const text = query.get(`${this.panelId}.${f.key}`);
      if (text === null) continue;
      const c = this.controls.get(f.key);
      if (f.kind === 'checkbox') c.checked = text === '1';
      else if (f.kind === 'select' && !f.options.some(([value]) => value === text)) continue;
      else c.value = text;
    }
  }

  // Only the values that differ from the defaults go into the URL.
  writeUrl() {
    const query = new URLSearchParams(location.search);
    const v = this.values();
    for (const f of this.fields) {
      const key = `${this.panelId}.${f.key}`;
      const text = f.kind === 'checkbox' ? (v[f.key] ? '1' : '0') : v[f.key];
      const fallback = f.kind === 'checkbox' ? (f.value ? '1' : '0') : String(f.value);
      if (text === fallback) query.delete(key);
      else query.set(key, text);
    }
    history.replaceState(null, '', `${location.pathname}?${query}`.replace(/\?$/, ''));
  }
}
