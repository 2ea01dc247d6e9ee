// The module under test: web/quenlite.mjs (scripts/web.sh build puts it
// there), or the file QUENLITE_WEB_MODULE names.
import { fileURLToPath, pathToFileURL } from 'node:url';

export const modulePath = process.env.QUENLITE_WEB_MODULE ?? fileURLToPath(new URL('../quenlite.mjs', import.meta.url));

export async function loadModule(options = {}) {
  const { default: createQuenlite } = await import(pathToFileURL(modulePath).href);
  return createQuenlite(options);
}
