// The page's Web Worker: loads the module once and runs one task at a
// time for the page. The protocol, in messages:
//
//   page -> worker  {type: 'run', id, task, params}   start task `task`
//                   {type: 'cancel', id}              stop it at its next pause
//   worker -> page  {type: 'ready', version, codePath}
//                   {type: 'progress', id, done, total}
//                   {type: 'result', id, result}
//                   {type: 'error', id, code, message}  the library's status
//                   {type: 'cancelled', id}
//
// A task is a module of tasks/ (tasks/registry.mjs names them) whose run
// function gets the API, the parameters and a context with progress(done,
// total) and pause(), which lets the messages waiting in the worker's queue
// (a cancel) in and reports whether the task was cancelled.
import { loadQuenlite, QuenliteError } from './api.mjs';
import { taskModules } from './tasks/registry.mjs';

const ready = loadQuenlite();
const cancelled = new Set();
let queue = Promise.resolve();

// A macrotask turn: lets a cancel message in between two chunks of work.
function turn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

async function run({ id, task, params }) {
  const quenlite = await ready;
  const load = taskModules[task];
  if (!load) {
    postMessage({ type: 'error', id, code: null, message: `unknown task ${task}` });
    return;
  }
  const { run: runTask } = await load();
  let lastProgress = 0;
  const context = {
    progress(done, total) {
      const now = performance.now();
      if (now - lastProgress > 50 || done === total) {
        lastProgress = now;
        postMessage({ type: 'progress', id, done, total });
      }
    },
    async pause() {
      await turn();
      return cancelled.has(id);
    },
  };
  try {
    const result = await runTask(quenlite, params, context);
    if (cancelled.has(id)) {
      postMessage({ type: 'cancelled', id });
    } else {
      postMessage({ type: 'result', id, result: result.value }, result.transfer ?? []);
    }
  } catch (e) {
    if (e instanceof QuenliteError) {
      postMessage({ type: 'error', id, code: e.code, message: e.message });
    } else {
      postMessage({ type: 'error', id, code: null, message: String(e && e.message ? e.message : e) });
    }
  } finally {
    cancelled.delete(id);
  }
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'cancel') {
    cancelled.add(message.id);
  } else if (message.type === 'run') {
    queue = queue.then(() => run(message));
  }
};

ready.then(
  (q) => postMessage({ type: 'ready', version: q.version, codePath: q.codePath }),
  (e) => postMessage({ type: 'error', id: null, code: null, message: `the module did not load: ${e}` }),
);
