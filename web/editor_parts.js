// The pieces the editors are built from: cards, labelled rows, switches and sliders. An edit the
// draft took shows on the save buttons at once (marked).
import { el, nextId } from './dom.js';
import { renderUnsavedMarker } from './feedback.js';

export function marked(result) {
  if (result) renderUnsavedMarker();
  return result;
}

export function card(className) {
  return el('div', className ? `editor-card ${className}` : 'editor-card');
}

export function chipRow(texts) {
  const row = el('div', 'chip-row');
  for (const text of texts) row.append(el('span', 'chip', text));
  return row;
}

// The row's text names its input, or its drop-down together with the value the drop-down shows.
export function editorRow(labelText, ...controls) {
  const row = el('div', 'editor-row');
  const label = el('span', 'editor-row-label', labelText);
  label.id = nextId('editorRowLabel');
  const holder = el('div', 'editor-row-control');
  holder.append(...controls);
  row.append(label, holder);
  const picker = holder.querySelector('.custom-select-btn');
  if (picker) {
    picker.setAttribute('aria-labelledby', `${label.id} ${picker.querySelector('.custom-select-label').id}`);
  } else {
    for (const input of holder.querySelectorAll('input')) input.setAttribute('aria-labelledby', label.id);
  }
  return row;
}

export function rangeInput(range, value) {
  const input = document.createElement('input');
  input.type = 'range';
  input.min = String(range.min);
  input.max = String(range.max);
  input.step = String(range.step);
  input.value = String(value);
  return input;
}

export function checkbox(labelText, checked) {
  const label = el('label', 'toggle');
  const input = document.createElement('input');
  input.type = 'checkbox';
  input.checked = checked;
  label.append(input, el('span', '', labelText));
  return { label, input };
}
