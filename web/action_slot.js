// The editor of one action: its kind (an id with turbo and toggle, a key combination, a macro, a
// layer, a profile) and the fields of that kind. Each edit goes to the caller at once.
import { createActionEditor } from './action_picker.js';
import { LIMITS, actionIdOf, actionKind, actionOptions, isPressableId, layers, withOptions } from './bindings.js';
import { el } from './dom.js';
import { button, checkbox, enhancedIn, numberField, selectOf } from './editor_parts.js';
import { orderedList } from './ordered_list.js';
import { profileList } from './profiles.js';
import { t } from './translate.js';
import { isPlainObject } from './values.js';

const KINDS = [
  ['id', 'binding.kindId'], ['combo', 'binding.kindCombo'], ['macro', 'binding.kindMacro'],
  ['layer', 'binding.kindLayer'], ['profile', 'binding.kindProfile'],
];
const STEP_KINDS = ['tap', 'press', 'release', 'text', 'waitMs', 'wheel', 'move'];
const ID_STEPS = ['tap', 'press', 'release'];

const pressableIds = (id) => id === 'key_custom' || isPressableId(id);

// The picker's drop-down is named by the row's label and the value it shows, as in every row.
function nameByRow(picker, labelId) {
  const pickerButton = picker.querySelector('.custom-select-btn');
  if (labelId && pickerButton) {
    pickerButton.setAttribute('aria-labelledby', `${labelId} ${pickerButton.querySelector('.custom-select-label').id}`);
  }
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
