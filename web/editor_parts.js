// The pieces the editors are built from: cards, labelled rows, switches, sliders, typed numbers
// and drop-downs. An edit the draft took goes to the store at once (marked).
import { el, nextId } from './dom.js';
import { enhanceSelectElement } from './dropdown.js';
import { subscribe, touch } from './store.js';
import { clampInteger } from './values.js';

export function marked(result) {
  if (result) touch('edit');
  return result;
}

// A part of an editor that shows live values follows the store while it is on the page; the
// editor around it is built again often and drops it without notice.
export function followWhileShown(node, parts, render) {
  const stop = subscribe(parts, () => {
    if (node.isConnected) render();
    else stop();
  });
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

// A row whose label names the controls below it.
export function slotRow(labelText, build) {
  const row = el('div', 'editor-row');
  const label = el('span', 'editor-row-label', labelText);
  label.id = nextId('editorRowLabel');
  const holder = el('div', 'editor-row-control');
  holder.append(build(label.id));
  row.append(label, holder);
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

export function button(className, text, onClick) {
  const node = el('button', className, text);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

// A typed whole number kept inside [min, max]; what is shown is what was stored.
export function numberField(value, [min, max], label, onCommit) {
  const input = document.createElement('input');
  input.type = 'number';
  input.min = String(min);
  input.max = String(max);
  input.step = '1';
  input.value = String(value);
  input.setAttribute('aria-label', label);
  input.addEventListener('change', () => {
    const n = clampInteger(input.value, min, max);
    input.value = String(n);
    onCommit(n);
  });
  return input;
}

export function selectOf(choices, value, label) {
  const select = el('select');
  select.setAttribute('aria-label', label);
  for (const [optionValue, text] of choices) {
    const option = el('option', '', text);
    option.value = optionValue;
    select.append(option);
  }
  select.value = value;
  return select;
}

// A drop-down is enhanced only once it is in its holder.
export function enhancedIn(holder, select) {
  holder.append(select);
  enhanceSelectElement(select);
  return holder;
}
