// The page in a real browser for the tests and tools: headless Chromium
// (the installed one: QUENLITE_CHROMIUM, or chromium on PATH) driven by
// playwright-core, the page served from web/ on 127.0.0.1, and every
// request elsewhere refused, so that the page is seen to need no network.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

import { serve } from '../tools/serve.mjs';

function chromiumPath() {
  if (process.env.QUENLITE_CHROMIUM) return process.env.QUENLITE_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('no chromium on PATH: install it (scripts/web.sh test does) or set QUENLITE_CHROMIUM');
  }
}

// Playwright adds --headless, --no-sandbox and a fresh, empty profile.
const FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'];

export async function openBrowser() {
  const { server, url } = await serve();
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: FLAGS });
  const context = await browser.newContext({ viewport: { width: 1280, height: 1000 }, acceptDownloads: true });
  const outside = [];
  await context.route('**/*', (route) => {
    if (route.request().url().startsWith(url)) return route.continue();
    outside.push(route.request().url());
    return route.abort();
  });
  return {
    url, browser, context, outside,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// A page with its console errors and uncaught exceptions collected.
export async function openPage(session, query = '') {
  const page = await session.context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(session.url + query);
  await page.locator('footer', { hasText: 'quenlite' }).waitFor();
  return { page, errors };
}

// Waits until panel `id` has finished the computation after `before`.
export async function computedAfter(page, id, before) {
  await page.waitForFunction(([panel, count]) => {
    const n = Number(document.getElementById(`panel-${panel}`).dataset.computed ?? 0);
    return n > count;
  }, [id, before]);
}

export async function computedCount(page, id) {
  return page.evaluate((panel) => Number(document.getElementById(`panel-${panel}`).dataset.computed ?? 0), id);
}

// Types into a labelled field of a panel, as a person would, and waits for
// the result.
export async function type(page, panel, key, text) {
  const before = await computedCount(page, panel);
  await page.fill(`#${panel}-${key}`, String(text));
  await computedAfter(page, panel, before);
}

export async function choose(page, panel, key, value) {
  const before = await computedCount(page, panel);
  await page.selectOption(`#${panel}-${key}`, value);
  await computedAfter(page, panel, before);
}

// Pixels of a plot's canvases in a series colour (the first curve's blue),
// in panel `panel` when given.
export async function curvePixels(page, plot, panel = null) {
  const scope = panel ? `#panel-${panel} ` : '';
  return page.locator(`${scope}[data-plot="${plot}"] canvas`).first().evaluate((canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let n = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - 31) < 40 && Math.abs(data[i + 1] - 95) < 40 && Math.abs(data[i + 2] - 168) < 40 &&
          data[i + 3] > 100) ++n;
    }
    return n;
  });
}

