// The unsaved-edit marker on the save buttons (the page's own and the host's top bar).
import { $ } from './dom.js';
import { hasUnsavedEdits } from './draft.js';
import { subscribe } from './store.js';
import { t } from './translate.js';

function renderUnsavedMarker() {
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

// Mounted after the embedded host's view, which makes the host's save button when the platform
// is first known.
export function mountUnsavedMarker() {
  subscribe(['draft', 'saved', 'edit', 'layers', 'profiles', 'platform', 'language'], renderUnsavedMarker);
}
