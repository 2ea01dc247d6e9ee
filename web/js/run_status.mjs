// A panel's line of state: what is being computed, its progress, the
// cancel button, and the library's message when it rejected the inputs.
import { CancelledError, LibraryError } from './compute.mjs';

export class RunStatus {
  constructor(panelId, onCancel) {
    this.element = document.createElement('div');
    this.element.className = 'run-status';
    this.state = document.createElement('span');
    this.state.className = 'state';
    this.state.setAttribute('role', 'status');
    this.state.setAttribute('aria-live', 'polite');
    this.bar = document.createElement('progress');
    this.bar.max = 1;
    this.bar.value = 0;
    this.bar.hidden = true;
    this.bar.setAttribute('aria-label', 'Progress');
    this.cancel = document.createElement('button');
    this.cancel.type = 'button';
    this.cancel.textContent = 'Cancel';
    this.cancel.id = `${panelId}-cancel`;
    this.cancel.disabled = true;
    this.cancel.addEventListener('click', onCancel);
    this.message = document.createElement('p');
    this.message.className = 'library-message';
    this.message.setAttribute('role', 'alert');
    this.message.hidden = true;
    this.element.append(this.state, this.bar, this.cancel, this.message);
  }

  running(text) {
    this.state.textContent = text;
    this.bar.hidden = false;
    this.bar.removeAttribute('value');  // indeterminate until the first report
    this.cancel.disabled = false;
  }

  // done of total, of what (wavelengths, say) when given.
  progress(done, total, what = '') {
    this.bar.max = total;
    this.bar.value = done;
    this.state.textContent = `Computing: ${done} of ${total}${what ? ` ${what}` : ''}`;
  }

  finished(text) {
    this.state.textContent = text;
    this.bar.hidden = true;
    this.cancel.disabled = true;
    this.message.hidden = true;
  }

  // The library's own words for a rejection; other failures as they come.
  failed(error) {
    this.bar.hidden = true;
    this.cancel.disabled = true;
    if (error instanceof CancelledError) {
      this.state.textContent = 'Cancelled';
      return;
    }
    this.state.textContent = 'Not computed';
    this.message.hidden = false;
    this.message.textContent = error instanceof LibraryError && error.code !== null
      ? `The library rejected this input: ${error.message} (status ${error.code}).`
      : `Error: ${error.message}`;
  }

  // A note beside a result, such as spheres of a sweep the library
  // rejected.
  note(text) {
    this.message.hidden = !text;
    this.message.textContent = text ?? '';
  }
}
