// The contents of the editors: the button, stick, mouse and settings editors (server and
// notifications), and the panels of profiles, layers and chords. Each edit goes into the draft at once.
import { sourceEditor } from './binding_editor.js';
import { STICK_SOURCES, layers } from './bindings.js';
import { buildChordEditor } from './chord_editor.js';
import { CHORDS_ID, DIRECTIONS, LAYERS_ID, PROFILES_ID, SERVER_SETTINGS_ID, findHotspot } from './controls.js';
import { el, setText } from './dom.js';
import { normalizePort, patchMouse, patchServer, patchStick, readMouse, readStick } from './draft.js';
import { card, checkbox, chipRow, editorRow, marked, rangeInput } from './editor_parts.js';
import { buildGyroCards } from './gyro_editor.js';
import { buildLayerEditor } from './layer_editor.js';
import { buildNotificationsCard } from './notifications_editor.js';
import { buildProfileEditor } from './profile_editor.js';
import { store } from './store.js';
import { t } from './translate.js';

const STICK_RANGES = [
  { member: 'deadzone', labelKey: 'stickEditor.deadzone', min: 0, max: 32767, step: 256 },
  { member: 'hysteresis', labelKey: 'stickEditor.hysteresis', min: 0, max: 8192, step: 128 },
  { member: 'diagonalUnlockRadius', labelKey: 'stickEditor.diagonalUnlockRadius', min: null, max: 32767, step: 256 },
  { member: 'fourWayHysteresisDegrees', labelKey: 'stickEditor.fourWayHysteresisDegrees', min: 0, max: 45, step: 1 },
  { member: 'eightWayHysteresisDegrees', labelKey: 'stickEditor.eightWayHysteresisDegrees', min: 0, max: 22.5, step: 0.5 },
];

const MOUSE_RANGES = [
  { member: 'baseSensitivity', labelKey: 'mouseEditor.baseSensitivity', min: 0.02, max: 1.0, step: 0.01, format: (v) => v.toFixed(2) },
  { member: 'acceleration', labelKey: 'mouseEditor.acceleration', min: 0.0, max: 0.2, step: 0.005, format: (v) => v.toFixed(3) },
  { member: 'exponent', labelKey: 'mouseEditor.exponent', min: 0.2, max: 1.5, step: 0.01, format: (v) => v.toFixed(2) },
  { member: 'maxGain', labelKey: 'mouseEditor.maxGain', min: 0.5, max: 8.0, step: 0.1, format: (v) => v.toFixed(2) },
  { member: 'distanceThreshold', labelKey: 'mouseEditor.distanceThreshold', min: 50, max: 4095, step: 10, format: (v) => `${Math.round(v)} (0x${Math.round(v).toString(16)})` },
  { member: 'accelFlatMin', labelKey: 'mouseEditor.accelFlatMin', min: 1500, max: 6000, step: 50, format: (v) => String(Math.round(v)) },
  { member: 'tiltScrollSensitivity', labelKey: 'mouseEditor.tiltScrollSensitivity', min: 0.01, max: 2.0, step: 0.01, format: (v) => v.toFixed(2) },
];

// The editors.

// The layer being edited (-1: the base), and a chip that names it.
function editedLayer() {
  return store.editLayer >= 0 && store.editLayer < layers().length ? store.editLayer : -1;
}

function chips(texts) {
  const layer = editedLayer();
  return chipRow(layer >= 0 ? [...texts, t('layers.editingChip', { layer: layers()[layer].name })] : texts);
}

function sourceRow(side, source, label) {
  return sourceEditor({ side, source, layer: editedLayer(), label });
}

function buildButtonEditor(spot) {
  const box = card();
  box.append(chips([t('buttonEditor.mappingId', { runtimeId: spot.runtimeId })]));
  box.append(sourceRow(spot.side, spot.runtimeId, t('buttonEditor.mappingAction')));
  return {
    kicker: t(spot.side === 'left' ? 'buttonEditor.kickerLeft' : 'buttonEditor.kickerRight'),
    title: t(spot.labelKey),
    nodes: [box],
  };
}

function buildStickEditor(spot) {
  const side = spot.side;
  const stick = readStick(side);
  const info = card('stick-info');
  const hint = el('p');
  hint.innerHTML = t('stickEditor.rangeHint');
  info.append(hint, chipRow([
    t('stickEditor.radialHysteresisTag'),
    t('stickEditor.angularHysteresisTag'),
    t('stickEditor.diagonalUnlockTag'),
  ]));

  const grid = card('stick-grid');
  const inputs = {};
  const outputs = {};
  // The numbers shown are the stored ones: a stored value between two slider steps (the
  // default deadzone 8000 with steps of 256) would otherwise be shown as the nearest step.
  const showValues = (values) => {
    for (const range of STICK_RANGES) {
      const input = inputs[range.member];
      if (range.min === null) input.min = String(values.deadzone);
      input.value = String(values[range.member]);
      setText(outputs[range.member], String(values[range.member]));
    }
  };
  for (const range of STICK_RANGES) {
    const min = range.min === null ? stick.deadzone : range.min;
    const input = rangeInput({ ...range, min }, stick[range.member]);
    input.dataset.member = range.member;
    const output = el('span', 'range-value', String(stick[range.member]));
    output.dataset.valueOf = range.member;
    input.addEventListener('input', () => setText(output, String(Number(input.value))));
    input.addEventListener('change', () => {
      const next = marked(patchStick(side, { [range.member]: Number(input.value) }));
      // A raised deadzone pulls the unlock radius up with it; show what was stored.
      if (next) showValues(next);
    });
    inputs[range.member] = input;
    outputs[range.member] = output;
    grid.append(editorRow(t(range.labelKey), input, output));
  }

  const actions = card('stick-actions');
  const pressId = side === 'left' ? 'L3' : 'R3';
  if (editedLayer() >= 0) actions.append(chips([]));
  actions.append(sourceRow(side, pressId, t('stickEditor.stickPress', { id: pressId })));
  for (const direction of DIRECTIONS) {
    actions.append(sourceRow(side, STICK_SOURCES[direction.member], t(direction.labelKey)));
  }
  return {
    kicker: t(side === 'left' ? 'stickEditor.kickerLeft' : 'stickEditor.kickerRight'),
    title: t(spot.labelKey),
    nodes: [info, grid, actions],
  };
}

function buildMouseEditor(spot) {
  const side = spot.side;
  const mouse = readMouse(side);
  const info = card('mouse-info');
  info.append(chipRow([t(side === 'left' ? 'mouseEditor.opticalTagLeft' : 'mouseEditor.opticalTagRight')]));

  const toggles = card('mouse-toggles');
  const grid = el('div', 'toggle-grid');
  const enabled = checkbox(t('mouseEditor.enableMapping'), mouse.enabled === true);
  const tiltScroll = checkbox(t('mouseEditor.opticalTiltScroll'), mouse.opticalTiltScroll === true && mouse.opticalTiltBlock !== true);
  const tiltBlock = checkbox(t('mouseEditor.opticalTiltBlock'), mouse.opticalTiltBlock === true);
  enabled.input.dataset.member = 'enabled';
  tiltScroll.input.dataset.member = 'opticalTiltScroll';
  tiltBlock.input.dataset.member = 'opticalTiltBlock';
  enabled.input.addEventListener('change', () => marked(patchMouse(side, { enabled: enabled.input.checked })));
  // Scrolling on tilt and blocking on tilt exclude each other.
  tiltScroll.input.addEventListener('change', () => {
    if (tiltScroll.input.checked) {
      tiltBlock.input.checked = false;
      marked(patchMouse(side, { opticalTiltScroll: true, opticalTiltBlock: false }));
    } else {
      marked(patchMouse(side, { opticalTiltScroll: false }));
    }
  });
  tiltBlock.input.addEventListener('change', () => {
    if (tiltBlock.input.checked) {
      tiltScroll.input.checked = false;
      marked(patchMouse(side, { opticalTiltBlock: true, opticalTiltScroll: false }));
    } else {
      marked(patchMouse(side, { opticalTiltBlock: false }));
    }
  });
  grid.append(enabled.label, tiltScroll.label, tiltBlock.label);
  toggles.append(grid);

  const sliders = card('mouse-sliders');
  for (const range of MOUSE_RANGES) {
    const start = Number(mouse[range.member]);
    const input = rangeInput(range, Number.isFinite(start) ? start : range.min);
    input.dataset.member = range.member;
    const output = el('span', 'range-value', range.format(Number.isFinite(start) ? start : Number(input.value)));
    output.dataset.valueOf = range.member;
    input.addEventListener('input', () => {
      const value = Number(input.value);
      setText(output, range.format(value));
      marked(patchMouse(side, { [range.member]: value }));
    });
    sliders.append(editorRow(t(range.labelKey), input, output));
  }
  return {
    kicker: t(side === 'left' ? 'mouseEditor.kickerLeft' : 'mouseEditor.kickerRight'),
    title: t(spot.labelKey),
    nodes: [info, toggles, sliders, ...buildGyroCards(side)],
  };
}

function buildServerEditor() {
  const box = card('server-editor');
  box.append(chipRow([t('serverEditor.localTag')]));
  const input = document.createElement('input');
  input.type = 'number';
  input.id = 'serverPortInput';
  input.min = '1';
  input.max = '65535';
  input.step = '1';
  input.value = String(normalizePort(store.draft.server ? store.draft.server.port : undefined));
  input.addEventListener('change', () => {
    const port = normalizePort(input.value);
    input.value = String(port);
    marked(patchServer({ port }));
  });
  box.append(editorRow(t('serverEditor.webPort'), input));
  return { kicker: t('serverEditor.kicker'), title: t('serverEditor.title'), nodes: [box, buildNotificationsCard()] };
}

// The kicker, title and nodes of the editor for a hotspot or the server settings; null for an
// unknown id.
export function buildEditorDescriptor(id) {
  if (id === SERVER_SETTINGS_ID) return buildServerEditor();
  if (id === PROFILES_ID) return buildProfileEditor();
  if (id === LAYERS_ID) return buildLayerEditor();
  if (id === CHORDS_ID) return buildChordEditor();
  const spot = findHotspot(id);
  if (!spot) return null;
  if (spot.type === 'stick') return buildStickEditor(spot);
  if (spot.type === 'mouse') return buildMouseEditor(spot);
  return buildButtonEditor(spot);
}
