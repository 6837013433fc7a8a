// What the page tells about its work: the toast, the unsaved-edit marker on the save buttons, and
// failures for the console.
import { $, el } from './dom.js';
import { hasUnsavedEdits } from './draft.js';
import { t } from './translate.js';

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

export function renderUnsavedMarker() {
  const unsaved = hasUnsavedEdits();
  for (const button of [$('saveConfigBtn'), document.querySelector('#embeddedTopBar .embedded-save')]) {
    if (!button) continue;
    button.classList.toggle('has-unsaved', unsaved);
    if (unsaved) {
      button.setAttribute('aria-describedby', 'unsavedHint');
      button.title = t('toolbar.unsavedChanges');
    } else {
      button.removeAttribute('aria-describedby');
      button.removeAttribute('title');
    }
  }
}

export function reportFailure(what, err) {
  console.warn(`${what} failed`, err);
}
