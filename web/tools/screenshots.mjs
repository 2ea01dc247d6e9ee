// The guide's pictures of the page: one PNG per panel in docs/.
//
//   node web/tools/screenshots.mjs   (after scripts/web.sh build)
import { fileURLToPath } from 'node:url';

import { computedAfter, openBrowser, openPage } from '../tests/browser.mjs';

const docs = fileURLToPath(new URL('../../docs/', import.meta.url));
const shots = [
  ['web_sphere.png', 'sphere', '?sphere.radius=2&sphere.wavelength=0.532&sphere.nang=361'],
  ['web_sweep.png', 'sweep', '?panel=sweep&sweep.to=30&sweep.points=2000'],
  ['web_population.png', 'population', '?panel=population&population.wavelength=0.44+0.55+0.87&population.k=0.001' +
                                       '&population.angles=181&population.moments=8'],
  ['web_coated.png', 'coated', '?panel=coated'],
];

const session = await openBrowser();
try {
  for (const [file, panel, query] of shots) {
    const { page } = await openPage(session, query);
    await page.setViewportSize({ width: 1280, height: 900 });
    await computedAfter(page, panel, 0);
    await page.waitForTimeout(300);
    await page.screenshot({ path: docs + file, fullPage: true });
    console.log(`docs/${file}`);
    await page.close();
  }
} finally {
  await session.close();
}
