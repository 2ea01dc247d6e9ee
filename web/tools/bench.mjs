// Interaction times of the page in headless Chromium, measured inside the
// page: from the input event of a field to the next frame once the panel
// has drawn the new result (the computation in the worker, the transfer, the
// tables and every plot). Prints the median and the largest of each case.
//
//   scripts/web.sh bench
import { computedAfter, openBrowser, openPage } from '../tests/browser.mjs';

const REPEATS = 15;

// Sets field `id` to each of `values` in turn, as typing would, and times
// each change until the frame after panel `panel` has shown its result.
async function time(page, panel, id, values) {
  return page.evaluate(async ([panelId, fieldId, list]) => {
    const section = document.getElementById(`panel-${panelId}`);
    const field = document.getElementById(fieldId);
    const times = [];
    for (const value of list) {
      const before = Number(section.dataset.computed ?? 0);
      const done = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          if (Number(section.dataset.computed ?? 0) > before) {
            watch.disconnect();
            requestAnimationFrame(resolve);
          }
        });
        watch.observe(section, { attributes: true, attributeFilter: ['data-computed'] });
      });
      const t0 = performance.now();
      field.value = String(value);
      field.dispatchEvent(new Event(field.tagName === 'SELECT' ? 'change' : 'input'));
      await done;
      times.push(performance.now() - t0);
    }
    return times;
  }, [panel, id, values]);
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, largest ${sorted.at(-1).toFixed(1)} ms`;
}

const session = await openBrowser();
try {
  console.log(`Chromium ${session.browser.version()}, ${REPEATS} changes per case`);
  for (const [x, nang] of [[10, 181], [100, 500], [1000, 500], [1000, 1000]]) {
    const { page } = await openPage(session, `?sphere.size=x&sphere.x=${x}&sphere.nang=${nang}`);
    await computedAfter(page, 'sphere', 0);
    const values = Array.from({ length: REPEATS }, (_, i) => x * (1 + 0.001 * (i + 1)));
    const times = await time(page, 'sphere', 'sphere-x', values);
    console.log(`one sphere, x = ${x}, nang = ${nang} (${2 * nang - 1} angles): ${summary(times)}`);
    await page.close();
  }
  for (const [to, points] of [[100, 1000], [1000, 10000]]) {
    const { page } = await openPage(session, `?panel=sweep&sweep.to=${to}&sweep.points=${points}`);
    await computedAfter(page, 'sweep', 0);
    const values = Array.from({ length: 5 }, (_, i) => (1.5 + 0.01 * (i + 1)).toFixed(2));
    const times = await time(page, 'sweep', 'sweep-n', values);
    console.log(`sweep of ${points} spheres, x from 0.1 to ${to} (after the 200 ms pause for typing): ${summary(times)}`);
    await page.close();
  }
} finally {
  await session.close();
}
