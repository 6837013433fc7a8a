// The editor that adds, renames and deletes the active profile's layers.
import { LIMITS, addLayer, deleteLayer, layers, renameLayer } from './bindings.js';
import { el } from './dom.js';
import { card } from './editor_parts.js';
import { showToast } from './feedback.js';
import { store, update } from './store.js';
import { t } from './translate.js';

// Layer edits change the drawing's choices and what the editors offer; the editor is built again,
// so the focus goes to the control that stands where the used one stood.
function layersChanged(focusSelector, patch = {}) {
  update(patch, 'layers');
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
      let editLayer = store.editLayer;
      if (editLayer === index) editLayer = -1;
      else if (editLayer > index) editLayer -= 1;
      layersChanged('#newLayerName', { editLayer });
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
