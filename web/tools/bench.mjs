// Interaction times of the page in headless Chromium, measured inside the
// page: from the input event of a field to the next frame once the panel
// has drawn the new result (the computation in the worker, the transfer, the
// tables and every plot). Prints the median and the largest of each case.
//
//   scripts/web.sh bench                every case
//   scripts/web.sh bench PANEL          one panel's cases alone (sphere, sweep,
//                                       coated or population)
import { computedAfter, openBrowser, openPage } from '../tests/browser.mjs';

const REPEATS = 15;

// The panel named on the command line alone, or every one.
const wanted = (panel) => !process.argv[2] || process.argv[2] === panel;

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
  for (const [x, nang] of wanted('sphere') ? [[10, 181], [100, 500], [1000, 500], [1000, 1000]] : []) {
    const { page } = await openPage(session, `?sphere.size=x&sphere.x=${x}&sphere.nang=${nang}`);
    await computedAfter(page, 'sphere', 0);
    const values = Array.from({ length: REPEATS }, (_, i) => x * (1 + 0.001 * (i + 1)));
    const times = await time(page, 'sphere', 'sphere-x', values);
    console.log(`one sphere, x = ${x}, nang = ${nang} (${2 * nang - 1} angles): ${summary(times)}`);
    await page.close();
  }
  for (const [to, points] of wanted('sweep') ? [[100, 1000], [1000, 10000]] : []) {
    const { page } = await openPage(session, `?panel=sweep&sweep.to=${to}&sweep.points=${points}`);
    await computedAfter(page, 'sweep', 0);
    const values = Array.from({ length: 5 }, (_, i) => (1.5 + 0.01 * (i + 1)).toFixed(2));
    const times = await time(page, 'sweep', 'sweep-n', values);
    console.log(`sweep of ${points} spheres, x from 0.1 to ${to} (after the 200 ms pause for typing): ${summary(times)}`);
    await page.close();
  }
  for (const [name, query] of !wanted('coated') ? [] : [
    ['coated sphere, x = 5.7, 361 angles', '?panel=coated'],
    ['coated sphere, x = 100, 999 angles', '?panel=coated&coated.radius=8.75&coated.coreRadius=5&coated.nang=500'],
  ]) {
    const { page } = await openPage(session, query);
    await computedAfter(page, 'coated', 0);
    const radius = Number(new URLSearchParams(query).get('coated.radius') ?? 0.5);
    const values = Array.from({ length: REPEATS }, (_, i) => radius * (1 + 0.001 * (i + 1)));
    console.log(`${name}: ${summary(await time(page, 'coated', 'coated-radius', values))}`);
    await page.close();
  }
  // The lognormal cloud of sigma_g 1.5 at r_median 1 um and 0.55 um, with
  // the panel's defaults (91 angles, no moments, rtol 1e-3) and others.
  for (const [name, query] of [
    ['lossless (m = 1.33)', ''],
    ['absorbing (m = 1.33 + 0.01i)', '&population.k=0.01'],
    ['lossless, 16 moments', '&population.moments=16'],
    ['absorbing, 16 moments', '&population.moments=16&population.k=0.01'],
    ['lossless, 181 angles', '&population.angles=181'],
    ['lossless, efficiencies only', '&population.angles=0'],
    ['lossless, rtol 1e-4', '&population.rtol=1e-4'],
  ].filter(() => wanted('population'))) {
    const { page } = await openPage(session, `?panel=population${query}`);
    await computedAfter(page, 'population', 0);
    const values = Array.from({ length: REPEATS }, (_, i) => (1 + 0.001 * (i + 1)).toFixed(3));
    const times = await time(page, 'population', 'population-rMedian', values);
    const spheres = await page.locator('#panel-population td[data-quantity="spheres"]').textContent();
    console.log(`population, sigma_g 1.5, r_median 1 um, ${name} (${spheres} spheres at the last change): ` +
                summary(times));
    await page.close();
  }
} finally {
  await session.close();
}
