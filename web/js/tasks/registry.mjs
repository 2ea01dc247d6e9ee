// The tasks the worker runs, by name: each a module whose run(quenlite,
// params, context) returns {value, transfer}. A new panel's work is one
// more line.
export const taskModules = {
  sphere: () => import('./sphere.mjs'),
  sweep: () => import('./sweep.mjs'),
  coated: () => import('./coated.mjs'),
  population: () => import('./population.mjs'),
};
