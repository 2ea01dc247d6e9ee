// Placed before the module factory, at the top of quenlite.mjs. Under node
// an ES module has neither require nor __dirname, which emscripten's node
// code uses to read quenlite.wasm beside this file; node's fetch cannot
// read files, so the module must not take it for the browser's. In a
// browser or a worker none of this runs: the bindings are undefined and
// fetch is the global one.
const quenliteUnderNode = typeof process == 'object' && typeof process.versions == 'object' &&
                          typeof process.versions.node == 'string';
const require = quenliteUnderNode ? (await import('node:module')).createRequire(import.meta.url) : undefined;
const __dirname = quenliteUnderNode ? require('node:path').dirname(require('node:url').fileURLToPath(import.meta.url)) : '';
const fetch = quenliteUnderNode ? undefined : globalThis.fetch;
