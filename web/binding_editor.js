// The editors of what a source does: each action's kind (an id with turbo and toggle, a key
// combination, a macro, a layer, a profile), the tap/hold and double-tap triggers, a layer's
// fall-through to the base, and the chords. Each edit goes into the draft at once.
import { createActionEditor } from './action_picker.js';
import {
  LIMITS, actionIdOf, actionKind, actionOptions, chords, dropLayerSource, hasTriggers, isPressableId, layers, readSource,
  sourceIds, withOptions, writeSource,
} from './bindings.js';
import { el, nextId } from './dom.js';
import { enhanceSelectElement } from './dropdown.js';
import { card, checkbox, marked } from './editor_parts.js';
import { profileList } from './profiles.js';
import { actionLabel, t } from './translate.js';
import { clampInteger, isPlainObject } from './values.js';

const KINDS = [
  ['id', 'binding.kindId'], ['combo', 'binding.kindCombo'], ['macro', 'binding.kindMacro'],
  ['layer', 'binding.kindLayer'], ['profile', 'binding.kindProfile'],
];
const STEP_KINDS = ['tap', 'press', 'release', 'text', 'waitMs', 'wheel', 'move'];
const ID_STEPS = ['tap', 'press', 'release'];

const pressableIds = (id) => id === 'key_custom' || isPressableId(id);

// Small builders.

function button(className, text, onClick) {
  const node = el('button', className, text);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

// A typed whole number kept inside [min, max]; what is shown is what was stored.
function numberField(value, [min, max], label, onCommit) {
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

function selectOf(choices, value, label) {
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
function enhancedIn(holder, select) {
  holder.append(select);
  enhanceSelectElement(select);
  return holder;
}

// The picker's drop-down is named by the row's label and the value it shows, as in every row.
function nameByRow(picker, labelId) {
  const pickerButton = picker.querySelector('.custom-select-btn');
  if (labelId && pickerButton) {
    pickerButton.setAttribute('aria-labelledby', `${labelId} ${pickerButton.querySelector('.custom-select-label').id}`);
  }
}

// A row whose label names the controls below it.
function slotRow(labelText, build) {
  const row = el('div', 'editor-row');
  const label = el('span', 'editor-row-label', labelText);
  label.id = nextId('editorRowLabel');
  const holder = el('div', 'editor-row-control');
  holder.append(build(label.id));
  row.append(label, holder);
  return row;
}

// Words for the badge's description and for the fall-through hint.
export function describeAction(action) {
  switch (actionKind(action)) {
    case 'combo': return action.combo.map(describeId).join(' + ');
    case 'macro': return t('binding.macroSpoken', { n: action.macro.length });
    case 'layer': return t(action.mode === 'toggle' ? 'binding.layerToggleSpoken' : 'binding.layerHoldSpoken', { name: action.layer });
    case 'profile':
      if (typeof action.profile === 'string') return t('binding.profileSpoken', { name: action.profile });
      return t(action.profileStep === 'previous' ? 'binding.profilePrevious' : 'binding.profileNext');
    default: return describeId(actionIdOf(action));
  }
}

function describeId(id) {
  if (id.startsWith('key_custom:')) return id.slice('key_custom:'.length) || actionLabel('none');
  return actionLabel(id);
}

export function describeBinding(binding) {
  const parts = [];
  const tap = hasTriggers(binding);
  parts.push(tap ? `${t('binding.tapAction')}: ${describeAction(binding.press)}` : describeAction(binding.press));
  if (binding.hold !== undefined) parts.push(`${t('binding.holdAction')}: ${describeAction(binding.hold)}`);
  if (binding.doubleTap !== undefined) parts.push(`${t('binding.doubleTapAction')}: ${describeAction(binding.doubleTap)}`);
  return parts.join(', ');
}

// Ordered lists: add, remove and move, redrawn after each change; the focus stays on the button
// that was used, or on its nearest neighbour, so that a keyboard user does not start over.

function orderedList({ items, min = 0, max = Infinity, addText, itemName, drawItem, makeItem, onChange }) {
  const wrap = el('div', 'ordered-list');
  const list = el('ol', 'ordered-list-items');
  const add = button('btn-secondary ordered-list-add', addText, () => {
    items.push(makeItem());
    changed({ index: items.length - 1, role: 'first' });
  });
  wrap.append(list, add);

  function changed(focus) {
    onChange(items);
    draw(focus);
  }

  function focusAfter({ index, role }) {
    const rows = list.children;
    const row = rows[Math.min(index, rows.length - 1)];
    const candidates = row ? [row.querySelector(`[data-role="${role}"]`),
      ...row.querySelectorAll('button, input')] : [];
    const target = candidates.find((node) => node && !node.disabled && !node.closest('[hidden]')) || add;
    target.focus({ preventScroll: false });
  }

  function draw(focus) {
    list.textContent = '';
    items.forEach((item, index) => {
      const row = el('li', 'ordered-list-item');
      const name = itemName(index);
      const content = drawItem(item, index, name, (next) => {
        items[index] = next;
        onChange(items);
      }, (role) => draw({ index, role }));
      const tools = el('span', 'ordered-list-tools');
      const tool = (role, text, key, disabled, apply) => {
        const node = button('btn-secondary btn-icon', text, () => {
          const focus = apply();
          changed(focus);
        });
        node.dataset.role = role;
        node.setAttribute('aria-label', t(key, { item: name }));
        node.title = node.getAttribute('aria-label');
        node.disabled = disabled;
        tools.append(node);
      };
      const swap = (a, b) => { [items[a], items[b]] = [items[b], items[a]]; };
      tool('up', '↑', 'list.moveUp', index === 0, () => {
        swap(index, index - 1);
        return { index: index - 1, role: 'up' };
      });
      tool('down', '↓', 'list.moveDown', index === items.length - 1, () => {
        swap(index, index + 1);
        return { index: index + 1, role: 'down' };
      });
      tool('remove', '✕', 'list.remove', items.length <= min, () => {
        items.splice(index, 1);
        return { index, role: 'remove' };
      });
      row.append(content, tools);
      list.append(row);
    });
    add.disabled = items.length >= max;
    if (focus) focusAfter(focus);
  }

  draw(null);
  return wrap;
}

// The options of a key, mouse-button or combination action.
function optionsRow(initial, onChange) {
  const node = el('div', 'slot-options');
  const state = { turbo: initial.turbo, toggle: initial.toggle };
  const [min, max, standard] = LIMITS.turbo;
  const turbo = checkbox(t('binding.turbo'), state.turbo > 0);
  turbo.input.dataset.role = 'turbo';
  const rate = numberField(state.turbo > 0 ? state.turbo : standard, [min, max], t('binding.turboRate'), (n) => {
    state.turbo = n;
    onChange({ ...state });
  });
  const rateBox = el('span', 'slot-rate');
  rateBox.append(rate, el('span', 'muted', t('binding.perSecond')));
  rateBox.hidden = !(state.turbo > 0);
  turbo.input.addEventListener('change', () => {
    state.turbo = turbo.input.checked ? Number(rate.value) : 0;
    rateBox.hidden = !turbo.input.checked;
    onChange({ ...state });
  });
  const toggle = checkbox(t('binding.toggle'), state.toggle);
  toggle.input.dataset.role = 'toggle';
  toggle.input.addEventListener('change', () => {
    state.toggle = toggle.input.checked;
    onChange({ ...state });
  });
  node.append(turbo.label, rateBox, toggle.label);
  return { node, state };
}

function idBody(action, report, labelText, labelId) {
  const wrap = el('div', 'slot-id');
  let id = actionIdOf(action);
  let options = null;
  const send = () => report(isPressableId(id) ? withOptions(id, options.state) : id);
  const picker = createActionEditor(id, (next) => {
    id = next;
    options.node.hidden = !isPressableId(id);
    send();
  }, { label: labelId ? '' : labelText });
  nameByRow(picker, labelId);
  options = optionsRow(actionOptions(action), () => send());
  options.node.hidden = !isPressableId(id);
  wrap.append(picker, options.node);
  return wrap;
}

function comboBody(action, report) {
  const keys = action.combo.slice();
  let options = null;
  const send = () => report(withOptions({ combo: keys.slice() }, options.state));
  const [min, max] = LIMITS.comboKeys;
  const list = orderedList({
    items: keys,
    min,
    max,
    addText: t('binding.addKey'),
    itemName: (index) => t('binding.comboKey', { n: index + 1 }),
    makeItem: () => 'key_a',
    onChange: send,
    drawItem: (key, index, name, update) => createActionEditor(key, update, { ids: pressableIds, label: name }),
  });
  options = optionsRow(actionOptions(action), send);
  const wrap = el('div', 'slot-combo');
  wrap.append(list, options.node);
  return wrap;
}

function stepKind(step) {
  return STEP_KINDS.find((kind) => isPlainObject(step) && step[kind] !== undefined) || 'tap';
}

function defaultStep(kind, previous) {
  const previousId = isPlainObject(previous) ? ID_STEPS.map((k) => previous[k]).find((v) => typeof v === 'string') : null;
  if (ID_STEPS.includes(kind)) return { [kind]: previousId || 'key_a' };
  if (kind === 'text') return { text: '' };
  if (kind === 'waitMs') return { waitMs: LIMITS.waitMs[2] };
  if (kind === 'wheel') return { wheel: LIMITS.wheel[2] };
  return { move: [0, 0] };
}

function drawStep(step, index, name, update, redraw) {
  const kind = stepKind(step);
  const wrap = el('div', 'macro-step');
  const select = selectOf(STEP_KINDS.map((k) => [k, t(`binding.step.${k}`)]), kind, name);
  select.addEventListener('change', () => {
    update(defaultStep(select.value, step));
    redraw('kind');
  });
  const kindHolder = el('span', 'macro-step-kind');
  enhancedIn(kindHolder, select);
  kindHolder.querySelector('.custom-select-btn').dataset.role = 'kind';
  wrap.append(kindHolder);
  if (ID_STEPS.includes(kind)) {
    wrap.append(createActionEditor(step[kind], (id) => update({ [kind]: id }),
      { ids: pressableIds, label: t('binding.stepKey', { item: name }) }));
  } else if (kind === 'text') {
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'macro-text';
    input.maxLength = LIMITS.text;
    input.value = String(step.text || '');
    input.setAttribute('aria-label', t('binding.stepText', { item: name }));
    // Typed on a US layout: only printable ASCII can be sent.
    input.addEventListener('change', () => {
      input.value = input.value.replace(/[^\x20-\x7e]/g, '').slice(0, LIMITS.text);
      update({ text: input.value });
    });
    wrap.append(input);
  } else if (kind === 'move') {
    const move = Array.isArray(step.move) ? step.move.slice(0, 2) : [0, 0];
    const [min, max] = LIMITS.move;
    wrap.append(
      numberField(Number(move[0]) || 0, [min, max], t('binding.stepMoveX', { item: name }), (n) => { move[0] = n; update({ move: move.slice() }); }),
      numberField(Number(move[1]) || 0, [min, max], t('binding.stepMoveY', { item: name }), (n) => { move[1] = n; update({ move: move.slice() }); }),
    );
  } else {
    const [min, max] = LIMITS[kind];
    wrap.append(numberField(Number(step[kind]) || 0, [min, max], t(`binding.step.${kind}Value`, { item: name }),
      (n) => update({ [kind]: n })));
  }
  return wrap;
}

function macroBody(action, report) {
  const steps = action.macro.map((step) => structuredClone(step));
  return orderedList({
    items: steps,
    min: 1,
    max: LIMITS.macroSteps,
    addText: t('binding.addStep'),
    itemName: (index) => t('binding.stepName', { n: index + 1 }),
    makeItem: () => ({ tap: 'key_a' }),
    onChange: () => report({ macro: steps.map((step) => structuredClone(step)) }),
    drawItem: drawStep,
  });
}

function layerBody(action, report) {
  const names = layers().map((layer) => layer.name);
  if (!names.length) return el('p', 'muted slot-hint', t('binding.noLayers'));
  const state = { layer: names.includes(action.layer) ? action.layer : names[0], mode: action.mode === 'toggle' ? 'toggle' : 'hold' };
  const wrap = el('div', 'slot-layer');
  const name = selectOf(names.map((n) => [n, n]), state.layer, t('binding.layerName'));
  const mode = selectOf([['hold', t('binding.layerHold')], ['toggle', t('binding.layerToggle')]], state.mode, t('binding.layerMode'));
  name.addEventListener('change', () => { state.layer = name.value; report({ ...state }); });
  mode.addEventListener('change', () => { state.mode = mode.value; report({ ...state }); });
  enhancedIn(wrap, name);
  enhancedIn(wrap, mode);
  return wrap;
}

function profileChoice(action) {
  if (typeof action.profile === 'string') return `name:${action.profile}`;
  return action.profileStep === 'previous' ? 'step:previous' : 'step:next';
}

function profileBody(action, report) {
  const choices = [['step:next', t('binding.profileNext')], ['step:previous', t('binding.profilePrevious')],
    ...profileList().map((entry) => [`name:${entry.name}`, entry.name])];
  const select = selectOf(choices, profileChoice(action), t('binding.profileTarget'));
  select.addEventListener('change', () => {
    const [how, ...rest] = select.value.split(':');
    report(how === 'step' ? { profileStep: rest.join(':') } : { profile: rest.join(':') });
  });
  return enhancedIn(el('div', 'slot-profile'), select);
}

function defaultAction(kind) {
  if (kind === 'combo') return { combo: ['key_ctrl', 'key_a'] };
  if (kind === 'macro') return { macro: [{ tap: 'key_a' }] };
  if (kind === 'layer') return layers().length ? { layer: layers()[0].name, mode: 'hold' } : null;
  if (kind === 'profile') return { profileStep: 'next' };
  return 'none';
}

// One action: its kind, chosen with a row of buttons, and the fields of that kind. A kind chosen
// and left again keeps what was set there while the editor is open.
export function actionSlot(initial, onChange, labelText, labelId) {
  const slot = el('div', 'action-slot');
  let kind = actionKind(initial);
  const memory = { [kind]: initial };
  const kinds = el('div', 'slot-kinds');
  kinds.setAttribute('role', 'group');
  kinds.setAttribute('aria-label', t('binding.kindGroup', { slot: labelText }));
  const body = el('div', 'slot-body');
  const buttons = KINDS.map(([value, key]) => {
    const node = button('slot-kind', t(key), () => choose(value));
    node.dataset.kind = value;
    return node;
  });
  kinds.append(...buttons);
  slot.append(kinds, body);

  const report = (next) => {
    memory[kind] = next;
    onChange(next);
  };

  function render() {
    for (const node of buttons) node.setAttribute('aria-pressed', String(node.dataset.kind === kind));
    body.textContent = '';
    const value = memory[kind];
    if (value === undefined || value === null) {
      body.append(el('p', 'muted slot-hint', t('binding.noLayers')));
    } else if (kind === 'combo') body.append(comboBody(value, report));
    else if (kind === 'macro') body.append(macroBody(value, report));
    else if (kind === 'layer') body.append(layerBody(value, report));
    else if (kind === 'profile') body.append(profileBody(value, report));
    else body.append(idBody(value, report, labelText, labelId));
  }

  function choose(next) {
    if (next === kind) return;
    kind = next;
    if (memory[kind] === undefined) memory[kind] = defaultAction(kind);
    render();
    // A layer action with no layer to name is not written.
    if (memory[kind] !== null) onChange(memory[kind]);
  }

  render();
  return slot;
}

// What a source does, on the base or on a layer: its action (the tap when another trigger is
// set), a hold action and a double-tap action with their times, and on a layer whether the
// layer maps it at all.
export function sourceEditor({ side, source, layer = -1, label, onChange }) {
  const box = el('div', 'source-editor');
  box.dataset.source = `${side}:${source}`;
  let { binding, named } = readSource(side, source, layer);
  const save = () => {
    marked(writeSource(side, source, layer, binding));
    onChange();
  };

  function triggerPart(member, timeMember, enableKey, actionKey, timeKey, limits) {
    const part = el('div', 'source-trigger');
    const on = binding[member] !== undefined;
    const enable = checkbox(t(enableKey), on);
    enable.input.dataset.role = member;
    enable.input.addEventListener('change', () => {
      if (enable.input.checked) {
        binding[member] = 'none';
        binding[timeMember] = Number.isFinite(binding[timeMember]) ? binding[timeMember] : limits[2];
      } else {
        delete binding[member];
        delete binding[timeMember];
      }
      save();
      draw(member);
    });
    part.append(enable.label);
    if (!on) return part;
    part.append(slotRow(t(actionKey), (labelId) => actionSlot(binding[member], (action) => {
      binding[member] = action;
      save();
    }, t(actionKey), labelId)));
    const time = Number.isFinite(binding[timeMember]) ? clampInteger(binding[timeMember], limits[0], limits[1]) : limits[2];
    part.append(slotRow(t(timeKey), () => numberField(time, limits, t(timeKey), (n) => {
      binding[timeMember] = n;
      save();
    })));
    return part;
  }

  function draw(focusRole) {
    box.textContent = '';
    if (layer >= 0) {
      const layerName = layers()[layer] ? layers()[layer].name : '';
      const here = checkbox(t('layers.mapHere', { layer: layerName }), named);
      here.input.dataset.role = 'mapHere';
      here.input.addEventListener('change', () => {
        if (here.input.checked) {
          binding = { press: 'none' };
          named = true;
          save();
        } else {
          marked(dropLayerSource(side, source, layer));
          onChange();
          ({ binding, named } = readSource(side, source, layer));
        }
        draw('mapHere');
      });
      box.append(here.label);
      if (!named) {
        box.append(el('p', 'muted source-fallthrough', t('layers.fallsThrough', { action: describeBinding(binding) })));
        if (focusRole) here.input.focus();
        return;
      }
    }
    const pressLabel = hasTriggers(binding) ? t('binding.tapAction') : label;
    box.append(slotRow(pressLabel, (labelId) => actionSlot(binding.press, (action) => {
      binding.press = action;
      save();
    }, pressLabel, labelId)));
    box.append(triggerPart('hold', 'holdMs', 'binding.holdEnable', 'binding.holdAction', 'binding.holdMs', LIMITS.holdMs));
    box.append(triggerPart('doubleTap', 'doubleTapMs', 'binding.doubleTapEnable', 'binding.doubleTapAction',
      'binding.doubleTapMs', LIMITS.doubleTapMs));
    if (focusRole) {
      const target = box.querySelector(`[data-role="${focusRole}"]`);
      if (target) target.focus();
    }
  }

  draw(null);
  return box;
}

// The chords: two sources pressed together within a window do the chord's action instead.

export function sourceLabel(id) {
  const [prefix, source] = id.split(':');
  const side = t(prefix === 'L' ? 'side.left' : 'side.right');
  const direction = { StickUp: 'up', StickDown: 'down', StickLeft: 'left', StickRight: 'right' }[source];
  return direction ? `${side} ${t('binding.stickDirection', { direction: t(`directions.${direction}`) })}` : `${side} ${source}`;
}

function drawChord(chord, index, name, update) {
  const current = {
    sources: Array.isArray(chord.sources) ? chord.sources.slice(0, 2) : ['L:ZL', 'R:ZR'],
    windowMs: Number.isFinite(chord.windowMs) ? chord.windowMs : LIMITS.windowMs[2],
    action: chord.action !== undefined ? chord.action : 'none',
  };
  const send = () => update({ ...chord, ...current, sources: current.sources.slice() });
  const wrap = el('div', 'chord');
  const choices = sourceIds().map((id) => [id, sourceLabel(id)]);
  const sources = el('div', 'chord-sources');
  for (const which of [0, 1]) {
    const select = selectOf(choices, current.sources[which], t(which ? 'chords.second' : 'chords.first', { item: name }));
    select.addEventListener('change', () => {
      current.sources[which] = select.value;
      send();
    });
    enhancedIn(sources, select);
  }
  wrap.append(sources);
  wrap.append(slotRow(t('chords.windowMs'), () => numberField(current.windowMs, LIMITS.windowMs, t('chords.windowMs'), (n) => {
    current.windowMs = n;
    send();
  })));
  const actionText = t('chords.action', { item: name });
  wrap.append(slotRow(actionText, (labelId) => actionSlot(current.action, (action) => {
    current.action = action;
    send();
  }, actionText, labelId)));
  return wrap;
}

export function buildChordEditor() {
  const box = card('chord-editor');
  box.append(el('p', 'muted', t('chords.hint')));
  box.append(orderedList({
    items: chords(),
    addText: t('chords.add'),
    itemName: (index) => t('chords.item', { n: index + 1 }),
    makeItem: () => ({ sources: ['L:ZL', 'R:ZR'], windowMs: LIMITS.windowMs[2], action: 'none' }),
    onChange: () => marked(true),
    drawItem: drawChord,
  }));
  return { kicker: t('chords.kicker'), title: t('chords.title'), nodes: [box] };
}
