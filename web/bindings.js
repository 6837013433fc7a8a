// What each source does, on the base or on a layer of the active profile, and the chords and
// layers themselves. A source whose binding is only a plain press id keeps it in `mapping` (or the
// stick's direction) as ever, so that a reader which knows nothing of bindings sees the same.
// No DOM here.
import { SIDES } from './controls.js';
import { emptyBindings, patchButton, patchStick, readButtonAction, readStick } from './draft.js';
import { store } from './store.js';
import { isPlainObject } from './values.js';

export const STICK_SOURCES = { up: 'StickUp', down: 'StickDown', left: 'StickLeft', right: 'StickRight' };
const STICK_MEMBERS = Object.fromEntries(Object.entries(STICK_SOURCES).map(([member, source]) => [source, member]));

export const SOURCES = {
  left: ['ZL', 'L', 'Minus', 'L3', 'Up', 'Down', 'Left', 'Right', 'SL', 'SR', 'Capture', ...Object.values(STICK_SOURCES)],
  right: ['ZR', 'R', 'Plus', 'R3', 'A', 'B', 'X', 'Y', 'SL', 'SR', 'Home', 'C', ...Object.values(STICK_SOURCES)],
};

// [min, max, default] where there is one, as the runtime takes them.
export const LIMITS = Object.freeze({
  holdMs: [50, 5000, 200],
  doubleTapMs: [50, 2000, 250],
  windowMs: [10, 500, 50],
  turbo: [1, 30, 10],
  comboKeys: [2, 6],
  macroSteps: 64,
  layers: 8,
  profileName: 64,
  text: 256,
  waitMs: [0, 10000, 100],
  wheel: [-20, 20, 1],
  move: [-2000, 2000, 0],
});

const TRIGGER_MEMBERS = ['press', 'hold', 'holdMs', 'doubleTap', 'doubleTapMs'];
const EXTRA_MEMBERS = ['hold', 'holdMs', 'doubleTap', 'doubleTapMs'];

// Keys and mouse buttons: what a combination, a macro step, turbo and toggle take.
export function isPressableId(id) {
  return typeof id === 'string' && ((id.startsWith('key_') && id !== 'key_custom') ||
    ['mouse_left', 'mouse_right', 'mouse_middle'].includes(id));
}

export function actionKind(action) {
  if (!isPlainObject(action)) return 'id';
  if (Array.isArray(action.combo)) return 'combo';
  if (Array.isArray(action.macro)) return 'macro';
  if (typeof action.layer === 'string') return 'layer';
  if (typeof action.profile === 'string' || typeof action.profileStep === 'string') return 'profile';
  return 'id';
}

// The action id of a plain action, with or without its options.
export function actionIdOf(action) {
  if (typeof action === 'string' && action) return action;
  if (isPlainObject(action) && typeof action.id === 'string' && action.id) return action.id;
  return 'none';
}

// An id or a combination with turbo and toggle; without either it is written in its short form.
export function withOptions(action, { turbo, toggle }) {
  const core = actionKind(action) === 'combo' ? { combo: action.combo.slice() } : { id: actionIdOf(action) };
  if (turbo) core.turbo = turbo;
  if (toggle) core.toggle = true;
  if (core.id !== undefined && !turbo && !toggle) return core.id;
  return core;
}

export function actionOptions(action) {
  if (!isPlainObject(action)) return { turbo: 0, toggle: false };
  return { turbo: Number.isFinite(action.turbo) ? action.turbo : 0, toggle: action.toggle === true };
}

export function stickMember(source) { return STICK_MEMBERS[source] || null; }

export function draftBindings() {
  const draft = store.draft;
  if (!draft) return emptyBindings();
  if (!isPlainObject(draft.bindings)) draft.bindings = emptyBindings();
  return draft.bindings;
}

export function layers() { return draftBindings().layers; }

// A stored entry as a BINDING: an ACTION alone is its press.
function asBinding(entry) {
  if (entry === undefined || entry === null) return null;
  if (isPlainObject(entry) && TRIGGER_MEMBERS.some((member) => member in entry)) return { ...entry };
  return { press: entry };
}

function basePlainAction(side, source) {
  const member = stickMember(source);
  if (!member) return readButtonAction(side, source);
  const action = readStick(side)[member];
  return typeof action === 'string' && action ? action : 'none';
}

// {binding, named}: the source's BINDING with its press filled in, and on a layer whether the
// layer names the source at all (one that does not falls through to the base).
export function readSource(side, source, layer = -1) {
  const bindings = draftBindings();
  const entry = layer >= 0 && bindings.layers[layer] ? asBinding(bindings.layers[layer][side][source]) : null;
  if (layer >= 0 && entry) return { binding: { ...entry, press: entry.press !== undefined ? entry.press : 'none' }, named: true };
  const own = asBinding(bindings[side][source]) || {};
  return { binding: { ...own, press: own.press !== undefined ? own.press : basePlainAction(side, source) }, named: layer < 0 };
}

export function hasTriggers(binding) {
  return Boolean(binding) && (binding.hold !== undefined || binding.doubleTap !== undefined);
}

// Writes the source's BINDING ({press, hold, holdMs, doubleTap, doubleTapMs}; absent members
// are left out).
export function writeSource(side, source, layer, binding) {
  if (!store.draft) return false;
  const bindings = draftBindings();
  const extras = {};
  for (const member of EXTRA_MEMBERS) if (binding[member] !== undefined) extras[member] = binding[member];
  const triggered = Object.keys(extras).length > 0;
  const press = binding.press === undefined ? 'none' : binding.press;
  if (layer >= 0) {
    const target = bindings.layers[layer];
    if (!target) return false;
    target[side][source] = triggered ? { press, ...extras } : press;
    return true;
  }
  // A plain press stays where it always was; the binding then only adds to it.
  if (typeof press === 'string') {
    const member = stickMember(source);
    if (member) patchStick(side, { [member]: press });
    else patchButton(side, source, press);
    if (triggered) bindings[side][source] = extras;
    else delete bindings[side][source];
  } else {
    bindings[side][source] = triggered ? { press, ...extras } : press;
  }
  return true;
}

// The layer stops naming the source, which then falls through to the base.
export function dropLayerSource(side, source, layer) {
  const target = draftBindings().layers[layer];
  if (!target) return false;
  delete target[side][source];
  return true;
}

// Every ACTION a profile's bindings hold, replaced by what `change` answers for it (the same
// object for no change).
function mapBindingActions(bindings, change) {
  if (!isPlainObject(bindings)) return;
  const mapEntry = (holder, key) => {
    const entry = holder[key];
    if (isPlainObject(entry) && TRIGGER_MEMBERS.some((member) => member in entry)) {
      for (const member of ['press', 'hold', 'doubleTap']) if (entry[member] !== undefined) entry[member] = change(entry[member]);
    } else if (entry !== undefined) {
      holder[key] = change(entry);
    }
  };
  const mapSides = (holder) => {
    for (const side of SIDES) if (isPlainObject(holder[side])) for (const key of Object.keys(holder[side])) mapEntry(holder[side], key);
  };
  mapSides(bindings);
  if (Array.isArray(bindings.chords)) for (const chord of bindings.chords) if (isPlainObject(chord)) mapEntry(chord, 'action');
  if (Array.isArray(bindings.layers)) for (const layer of bindings.layers) if (isPlainObject(layer)) mapSides(layer);
}

// The bindings of every profile in the draft: the top level's and the other entries'.
export function forEachProfileBindings(fn) {
  const draft = store.draft;
  if (!draft) return;
  fn(draft.bindings);
  const list = isPlainObject(draft.profiles) && Array.isArray(draft.profiles.list) ? draft.profiles.list : [];
  for (const entry of list) if (entry.name !== draft.profiles.active && isPlainObject(entry.bindings)) fn(entry.bindings);
}

export function renameLayerReferences(oldName, newName) {
  mapBindingActions(draftBindings(), (action) => (actionKind(action) === 'layer' && action.layer === oldName
    ? { ...action, layer: newName } : action));
}

export function dropLayerReferences(name) {
  mapBindingActions(draftBindings(), (action) => (actionKind(action) === 'layer' && action.layer === name ? 'none' : action));
}

export function renameProfileReferences(oldName, newName) {
  forEachProfileBindings((bindings) => mapBindingActions(bindings, (action) => (
    isPlainObject(action) && action.profile === oldName ? { ...action, profile: newName } : action)));
}

export function dropProfileReferences(name) {
  forEachProfileBindings((bindings) => mapBindingActions(bindings, (action) => (
    isPlainObject(action) && action.profile === name ? 'none' : action)));
}

// Layers: names unique, at most LIMITS.layers. The answers are null for done, else the text key
// of what is wrong.
export function layerNameProblem(name, except = -1) {
  if (!name || name.length > LIMITS.profileName) return 'layers.nameInvalid';
  if (layers().some((layer, index) => index !== except && layer.name === name)) return 'layers.nameTaken';
  return null;
}

export function addLayer(name) {
  if (layers().length >= LIMITS.layers) return 'layers.tooMany';
  const problem = layerNameProblem(name);
  if (problem) return problem;
  layers().push({ name, left: {}, right: {} });
  return null;
}

export function renameLayer(index, name) {
  const layer = layers()[index];
  if (!layer) return 'layers.nameInvalid';
  const problem = layerNameProblem(name, index);
  if (problem) return problem;
  renameLayerReferences(layer.name, name);
  layer.name = name;
  return null;
}

export function deleteLayer(index) {
  const [gone] = layers().splice(index, 1);
  if (gone) dropLayerReferences(gone.name);
}

// Chords.

export function chords() { return draftBindings().chords; }

export function sourceIds() {
  return SIDES.flatMap((side) => SOURCES[side].map((source) => `${side === 'left' ? 'L' : 'R'}:${source}`));
}
