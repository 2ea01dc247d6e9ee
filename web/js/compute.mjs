// The page's side of the worker protocol (worker.mjs): one task at a time
// with its progress, and a cancel that also works on a task that never
// pauses: a worker that has not answered a cancel within a moment is
// replaced by a fresh one.
const CANCEL_GRACE_MS = 300;

export class CancelledError extends Error {
  constructor() {
    super('cancelled');
    this.name = 'CancelledError';
  }
}

// A rejection by the library, with its status code and text.
export class LibraryError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'LibraryError';
    this.code = code;
  }
}

export class Computer {
  constructor(url = new URL('./worker.mjs', import.meta.url)) {
    this.url = url;
    this.nextId = 1;
    this.pending = new Map();
    this.info = null;
    this.start();
  }

  start() {
    this.worker = new Worker(this.url, { type: 'module' });
    this.ready = new Promise((resolve, reject) => {
      this.worker.onmessage = (event) => {
        const m = event.data;
        if (m.type === 'ready') {
          this.info = m;
          resolve(m);
          return;
        }
        if (m.id === null && m.type === 'error') {
          reject(new Error(m.message));
          return;
        }
        const job = this.pending.get(m.id);
        if (!job) return;
        if (m.type === 'progress') {
          job.onProgress?.(m.done, m.total);
        } else {
          this.pending.delete(m.id);
          clearTimeout(job.grace);
          if (m.type === 'result') job.resolve(m.result);
          else if (m.type === 'cancelled') job.reject(new CancelledError());
          else job.reject(new LibraryError(m.code, m.message));
        }
      };
      this.worker.onerror = (event) => reject(new Error(event.message));
    });
  }

  // Runs `task` with `params`; resolves with its result, rejects with a
  // LibraryError for a rejected request or a CancelledError.
  run(task, params, { onProgress } = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ type: 'run', id, task, params });
    }).finally(() => {
      if (this.current === id) this.current = null;
    });
  }

  // Runs a task as the one that cancel() stops, cancelling the one before.
  runCancellable(task, params, options) {
    if (this.current) this.cancel();
    const promise = this.run(task, params, options);
    this.current = this.nextId - 1;
    return promise;
  }

  cancel() {
    const id = this.current;
    const job = this.pending.get(id);
    if (!job) return;
    this.worker.postMessage({ type: 'cancel', id });
    job.grace = setTimeout(() => {
      // The task did not pause in time: every task of this worker ends.
      this.worker.terminate();
      for (const [, j] of this.pending) j.reject(new CancelledError());
      this.pending.clear();
      this.start();
    }, CANCEL_GRACE_MS);
  }
}
