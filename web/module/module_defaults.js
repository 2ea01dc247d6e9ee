// Placed inside the module factory, before it reads its options: under
// node, quenlite.wasm is read from the file beside quenlite.mjs.
if (quenliteUnderNode && !Module['locateFile']) {
  Module['locateFile'] = (path, directory) => directory + path;
}
