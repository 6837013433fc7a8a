// The layer selector over the drawing: the base and each layer of the active profile; the drawing
// shows and edits the one chosen.
import { layers } from './bindings.js';
import { $, el } from './dom.js';
import { choose, store, subscribe } from './store.js';
import { t } from './translate.js';

function renderLayerBar() {
  const list = $('layerList');
  if (!list || !store.draft) return;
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

function chooseLayer(index) {
  choose('editLayer', index >= 0 && index < layers().length ? index : -1);
}

export function mountLayerBar() {
  $('layerList').addEventListener('click', (event) => {
    const choice = event.target instanceof Element ? event.target.closest('[data-layer]') : null;
    if (choice) chooseLayer(Number(choice.dataset.layer));
  });
  subscribe(['draft', 'layers', 'editLayer', 'language'], renderLayerBar);
}
