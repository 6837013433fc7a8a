// Where an editor opens: docked beside the drawing on a wide window, as a dialog otherwise.
import { stopPageKeyListen } from './action_picker.js';
import { PANEL_OPENERS, findHotspot } from './controls.js';
import { $, el, setText } from './dom.js';
import { closeAllSelectLists } from './dropdown.js';
import { buildEditorDescriptor } from './editors.js';
import { closeEditor, store, subscribe } from './store.js';
import { t } from './translate.js';

const DOCKED_QUERY = window.matchMedia('(min-width: 1100px)');

const shown = { id: null };  // the editor last drawn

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

function knownId(id) {
  return id && (PANEL_OPENERS[id] || findHotspot(id)) ? id : null;
}

// The focus leaves a closing editor for the control that opened it.
function focusOpener(id) {
  const opener = PANEL_OPENERS[id] ? $(PANEL_OPENERS[id])
    : document.querySelector(`#interactiveMapper .hotspot[data-id="${id}"]`);
  if (opener) opener.focus({ preventScroll: true });
}

function drawEditor(id) {
  if (!id) {
    hideDialog();
    showDockPlaceholder();
    return;
  }
  const docked = DOCKED_QUERY.matches;
  const descriptor = buildEditorDescriptor(id);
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

function renderEditor() {
  const id = knownId(store.selectedId);
  const closed = shown.id !== null && id === null ? shown.id : null;
  shown.id = id;
  const focusInEditor = closed !== null &&
    ($('editorModal').contains(document.activeElement) || $('editorDock').contains(document.activeElement));
  if (closed !== null) stopPageKeyListen();
  if (store.draft && store.defaults) drawEditor(id);
  if (focusInEditor) focusOpener(closed);
}

export function mountEditorFrame() {
  $('editorBackdrop').addEventListener('click', closeEditor);
  $('closeEditorBtn').addEventListener('click', closeEditor);
  DOCKED_QUERY.addEventListener('change', renderEditor);
  subscribe(['draft', 'layers', 'profiles', 'editLayer', 'selectedId', 'language'], renderEditor);
}
