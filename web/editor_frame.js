// Where an editor opens: docked beside the drawing on a wide window, as a dialog otherwise.
import { PANEL_OPENERS, findHotspot } from './controls.js';
import { $, el, setText } from './dom.js';
import { renderInteractiveMapper } from './drawing.js';
import { closeAllSelectLists } from './dropdown.js';
import { buildEditorDescriptor, stopPageKeyListen } from './editors.js';
import { renderUnsavedMarker } from './feedback.js';
import { renderLayerBar } from './layer_bar.js';
import { renderProfileBar } from './profile_bar.js';
import { store } from './store.js';
import { t } from './translate.js';

export const DOCKED_QUERY = window.matchMedia('(min-width: 1100px)');

export function openEditor(id) {
  store.selectedId = id;
  renderInteractiveMapper();
  renderEditor();
}

// The focus leaves a closing editor for the control that opened it.
export function closeEditor() {
  stopPageKeyListen();
  const closed = store.selectedId;
  const focusInEditor = $('editorModal').contains(document.activeElement) ||
    $('editorDock').contains(document.activeElement);
  store.selectedId = null;
  renderInteractiveMapper();
  renderEditor();
  if (!focusInEditor) return;
  const opener = PANEL_OPENERS[closed] ? $(PANEL_OPENERS[closed])
    : document.querySelector(`#interactiveMapper .hotspot[data-id="${closed}"]`);
  if (opener) opener.focus({ preventScroll: true });
}

// A new draft (loaded, saved or imported) is shown everywhere at once.
export function showNewDraft() {
  renderProfileBar();
  renderLayerBar();
  renderInteractiveMapper();
  renderEditor();
  renderUnsavedMarker();
}

function showDockPlaceholder() {
  setText($('dockEditorKicker'), t('editor.kicker'));
  setText($('dockEditorTitle'), t('editor.selectPromptTitle'));
  const content = $('dockEditorContent');
  content.textContent = '';
  const body = el('p', 'muted editor-placeholder', t('editor.selectPromptBody'));
  body.dataset.i18n = 'editor.selectPromptBody';
  content.append(body);
}

function hideDialog() {
  const modal = $('editorModal');
  modal.classList.add('hidden');
  modal.setAttribute('aria-hidden', 'true');
  $('editorContent').textContent = '';
  document.body.classList.remove('modal-open');
}

function fillEditorFrame(kickerNode, titleNode, contentNode, descriptor) {
  setText(kickerNode, descriptor.kicker);
  setText(titleNode, descriptor.title);
  contentNode.textContent = '';
  contentNode.append(...descriptor.nodes);
}

export function renderEditor() {
  if (!store.draft || !store.defaults) return;
  if (store.selectedId && !PANEL_OPENERS[store.selectedId] && !findHotspot(store.selectedId)) {
    store.selectedId = null;
  }
  if (!store.selectedId) {
    hideDialog();
    showDockPlaceholder();
    return;
  }
  const docked = DOCKED_QUERY.matches;
  const descriptor = buildEditorDescriptor(store.selectedId);
  const modal = $('editorModal');
  if (docked) {
    hideDialog();
    fillEditorFrame($('dockEditorKicker'), $('dockEditorTitle'), $('dockEditorContent'), descriptor);
  } else {
    const wasHidden = modal.classList.contains('hidden');
    showDockPlaceholder();
    fillEditorFrame($('editorKicker'), $('editorTitle'), $('editorContent'), descriptor);
    modal.classList.remove('hidden');
    modal.setAttribute('aria-hidden', 'false');
    document.body.classList.add('modal-open');
    if (wasHidden) $('closeEditorBtn').focus({ preventScroll: true });
  }
  closeAllSelectLists(null);
}
