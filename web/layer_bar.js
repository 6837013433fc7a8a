// The layer selector over the drawing (the base and each layer of the active profile: the
// drawing shows and edits the one chosen) and the editor that adds, renames and deletes layers.
import { LIMITS, addLayer, deleteLayer, layers, renameLayer } from './bindings.js';
import { $, el } from './dom.js';
import { renderInteractiveMapper } from './drawing.js';
import { card, marked } from './editor_parts.js';
import { renderEditor } from './editor_frame.js';
import { showToast } from './feedback.js';
import { store } from './store.js';
import { t } from './translate.js';

export function renderLayerBar() {
  const list = $('layerList');
  if (!list || !store.draft) return;
  if (store.editLayer >= layers().length) store.editLayer = -1;
  const focused = list.contains(document.activeElement) ? document.activeElement.dataset.layer : null;
  list.textContent = '';
  const choice = (index, text) => {
    const node = el('button', 'layer-choice', text);
    node.type = 'button';
    node.dataset.layer = String(index);
    node.setAttribute('aria-pressed', String(store.editLayer === index));
    list.append(node);
  };
  choice(-1, t('layers.base'));
  layers().forEach((layer, index) => choice(index, layer.name));
  if (focused !== null) {
    const again = list.querySelector(`[data-layer="${focused}"]`);
    if (again) again.focus({ preventScroll: true });
  }
}

export function chooseLayer(index) {
  store.editLayer = index >= 0 && index < layers().length ? index : -1;
  renderLayerBar();
  renderInteractiveMapper();
  renderEditor();
}

// Layer edits change the drawing's choices and what the editors offer.
function layersChanged(focusSelector) {
  marked(true);
  renderLayerBar();
  renderInteractiveMapper();
  renderEditor();
  if (focusSelector) {
    const target = document.querySelector(focusSelector);
    if (target) target.focus();
  }
}

function nameInput(value, label) {
  const input = document.createElement('input');
  input.type = 'text';
  input.maxLength = LIMITS.profileName;
  input.value = value;
  input.setAttribute('aria-label', label);
  return input;
}

export function buildLayerEditor() {
  const box = card('layer-editor');
  box.append(el('p', 'muted', t('layers.hint')));
  const list = el('ul', 'plain-list layer-items');
  layers().forEach((layer, index) => {
    const row = el('li', 'layer-item');
    const input = nameInput(layer.name, t('layers.nameOf', { layer: layer.name }));
    input.dataset.layerName = String(index);
    input.addEventListener('change', () => {
      const name = input.value.trim();
      const problem = renameLayer(index, name);
      if (problem) {
        showToast(t(problem, { name }), { error: true });
        input.value = layer.name;
        return;
      }
      layersChanged(`[data-layer-name="${index}"]`);
    });
    const remove = el('button', 'btn-secondary', t('layers.delete'));
    remove.type = 'button';
    remove.setAttribute('aria-label', t('layers.deleteNamed', { layer: layer.name }));
    remove.addEventListener('click', () => {
      deleteLayer(index);
      if (store.editLayer === index) store.editLayer = -1;
      else if (store.editLayer > index) store.editLayer -= 1;
      layersChanged('#newLayerName');
    });
    row.append(input, remove);
    list.append(row);
  });
  if (!layers().length) list.append(el('li', 'muted', t('layers.none')));

  const add = el('div', 'layer-add');
  const input = nameInput('', t('layers.newName'));
  input.id = 'newLayerName';
  input.placeholder = t('layers.newPlaceholder');
  const addButton = el('button', 'btn-secondary', t('layers.add'));
  addButton.type = 'button';
  addButton.id = 'addLayerBtn';
  const full = layers().length >= LIMITS.layers;
  addButton.disabled = full;
  input.disabled = full;
  const submit = () => {
    const name = input.value.trim();
    const problem = addLayer(name);
    if (problem) {
      showToast(t(problem, { name, max: LIMITS.layers }), { error: true });
      return;
    }
    layersChanged('#newLayerName');
  };
  addButton.addEventListener('click', submit);
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') submit();
  });
  add.append(input, addButton);
  if (full) add.append(el('p', 'muted', t('layers.tooMany', { max: LIMITS.layers })));
  box.append(list, add);
  return { kicker: t('layers.kicker'), title: t('layers.title'), nodes: [box] };
}
