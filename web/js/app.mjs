// The calculator page: the panels, one tab each, sharing one worker.
// A panel is a module with an id, a title and create(root, app); adding
// one is an import and an entry in PANELS.
import { Computer } from './compute.mjs';
import coated from './panels/coated.mjs';
import population from './panels/population.mjs';
import sphere from './panels/sphere.mjs';
import sweep from './panels/sweep.mjs';

const PANELS = [sphere, sweep, population, coated];

const computer = new Computer();
const tabs = document.getElementById('tabs');
const main = document.getElementById('panels');
const footer = document.getElementById('build');
const created = new Map();

function panelFromUrl() {
  const id = new URLSearchParams(location.search).get('panel');
  return PANELS.find((p) => p.id === id) ?? PANELS[0];
}

function select(panel, { focus = false } = {}) {
  for (const p of PANELS) {
    const tab = document.getElementById(`tab-${p.id}`);
    const section = document.getElementById(`panel-${p.id}`);
    const on = p === panel;
    tab.setAttribute('aria-selected', String(on));
    tab.tabIndex = on ? 0 : -1;
    section.hidden = !on;
    if (on && focus) tab.focus();
  }
  const query = new URLSearchParams(location.search);
  if (panel === PANELS[0]) query.delete('panel');
  else query.set('panel', panel.id);
  history.replaceState(null, '', `${location.pathname}?${query}`.replace(/\?$/, ''));
  if (!created.has(panel.id)) {
    const section = document.getElementById(`panel-${panel.id}`);
    created.set(panel.id, panel.create(section, app));
  }
  created.get(panel.id).activate();
}

for (const p of PANELS) {
  const tab = document.createElement('button');
  tab.type = 'button';
  tab.id = `tab-${p.id}`;
  tab.setAttribute('role', 'tab');
  tab.setAttribute('aria-controls', `panel-${p.id}`);
  tab.textContent = p.title;
  tab.addEventListener('click', () => select(p));
  tabs.append(tab);
  const section = document.createElement('section');
  section.id = `panel-${p.id}`;
  section.className = 'panel';
  section.setAttribute('role', 'tabpanel');
  section.setAttribute('aria-labelledby', tab.id);
  section.hidden = true;
  main.append(section);
}

// Arrow keys, Home and End move between the tabs.
tabs.addEventListener('keydown', (event) => {
  const i = PANELS.findIndex((p) => document.getElementById(`tab-${p.id}`) === document.activeElement);
  if (i < 0) return;
  const moves = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: PANELS.length - 1 };
  if (!(event.key in moves)) return;
  event.preventDefault();
  select(PANELS[(moves[event.key] + PANELS.length) % PANELS.length], { focus: true });
});

const app = { computer, version: null };

computer.ready.then((info) => {
  app.version = info.version;
  footer.textContent = `quenlite ${info.version}, WebAssembly (${info.codePath} path): the same bits as the native library.`;
  select(panelFromUrl());
}, (e) => {
  footer.textContent = `The WebAssembly module did not load: ${e.message}`;
});
