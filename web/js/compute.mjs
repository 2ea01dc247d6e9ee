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
  // LibraryError for a rejected request or a CancelledError. A task that
  // pauses too seldom to answer a cancel (atOnce) has its worker replaced
  // as soon as it is cancelled.
  run(task, params, { onProgress, atOnce = false } = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { task, params, resolve, reject, onProgress, atOnce });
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
    job.cancelled = true;
    this.worker.postMessage({ type: 'cancel', id });
    if (job.atOnce) this.replace();
    else job.grace = setTimeout(() => this.replace(), CANCEL_GRACE_MS);
  }

  // A worker busy with a cancelled task is replaced by a fresh one: the
  // cancelled tasks end, and those queued behind them start again there.
  replace() {
    this.worker.terminate();
    const waiting = [...this.pending];
    this.pending.clear();
    this.start();
    for (const [id, job] of waiting) {
      clearTimeout(job.grace);
      if (job.cancelled) {
        job.reject(new CancelledError());
      } else {
        this.pending.set(id, job);
        this.worker.postMessage({ type: 'run', id, task: job.task, params: job.params });
      }
    }
  }
}
