// What the page tells about its work: the toast, and failures for the console.
import { $, el } from './dom.js';

const TOAST_MS = 2600;
const ERROR_TOAST_MS = 6000;  // error texts are longer and must be readable

const toastTimer = { id: null };

export function showToast(message, { error = false } = {}) {
  let toast = $('appToast');
  if (!toast) {
    toast = el('div', 'app-toast');
    toast.id = 'appToast';
    toast.setAttribute('role', 'status');
    toast.setAttribute('aria-live', 'polite');
    document.body.append(toast);
  }
  toast.textContent = message;
  toast.classList.toggle('app-toast--error', error);
  toast.classList.add('visible');
  clearTimeout(toastTimer.id);
  toastTimer.id = setTimeout(() => toast.classList.remove('visible'), error ? ERROR_TOAST_MS : TOAST_MS);
}

export function reportFailure(what, err) {
  console.warn(`${what} failed`, err);
}

// An event handler whose failure goes to the console rather than unhandled.
export function guarded(what, fn) {
  return async (...args) => {
    try {
      await fn(...args);
    } catch (err) {
      reportFailure(what, err);
    }
  };
}
