// The configuration draft: filled up from the defaults, read and patched by the editors, compared
// with the saved configuration, and turned into the body the server takes. No DOM here. A new
// draft goes to the store at once; the patches change it in place and leave telling the store to
// the editor that made the edit, which may take several of them.
import { SIDES } from './controls.js';
import { store, update } from './store.js';
import { canonicalJson, clampInteger, clampNumber, isNumber, isPlainObject } from './values.js';

const DEFAULT_PORT = 17777;

// The gyro mouse settings of one side when neither the configuration nor the ui-schema has them
// (a server from before the gyro mouse).
const GYRO_DEFAULTS = Object.freeze({
  activation: 'always',
  enabled: false,
  horizontalAxis: 'x',
  invertHorizontal: false,
  invertVertical: false,
  maxSensitivity: 0,
  maxSpeed: 0,
  minSensitivity: 0,
  minSpeed: 0,
  realWorldCalibration: 0,
  sensitivity: 10,
  smoothing: 0,
  smoothingWindowMs: 45,
  space: 'player',
  tightening: 0,
  verticalAxis: 'y',
});

const GYRO_CHOICES = Object.freeze({
  activation: ['always', 'hold', 'toggle'],
  space: ['player', 'local'],
  horizontalAxis: ['x', 'y', 'z'],
  verticalAxis: ['x', 'y', 'z'],
});

// The first of each is what the program takes when the file names none.
export const GAMEPAD_CHOICES = Object.freeze({
  output: ['keyboardMouse', 'gamepad', 'both'],
  layout: ['pair', 'sideways'],
  faceButtons: ['position', 'label'],
});

// What the program takes when neither the configuration nor the ui-schema names them.
const NOTIFICATION_DEFAULTS = Object.freeze({
  profile: true,
  connection: true,
  battery: true,
  pairing: true,
  batteryLowPercent: 20,
});

export const NOTIFICATION_KINDS = ['profile', 'connection', 'battery', 'pairing'];

// The range the server clamps the low-battery threshold to, in percent.
export const BATTERY_LOW_LIMITS = Object.freeze([5, 50]);

// The ranges the server clamps to.
export const GYRO_LIMITS = Object.freeze({
  sensitivity: [0.01, 1000],
  minSpeed: [0, 5000],
  maxSpeed: [0, 5000],
  minSensitivity: [0, 1000],
  maxSensitivity: [0, 1000],
  realWorldCalibration: [0, 100000],
  tightening: [0, 500],
  smoothing: [0, 500],
  smoothingWindowMs: [0, 500],
});

function legacyStickKey(side) { return side === 'left' ? 'leftStick' : 'rightStick'; }

function mergeSection(base, current) {
  return { ...(isPlainObject(base) ? base : {}), ...(isPlainObject(current) ? current : {}) };
}

// An older stick object names the unlock radius "cardinalLockRadius"; carry it under the new
// name so that merging the defaults does not hide it.
function modernStickSection(section) {
  if (!isPlainObject(section)) return section;
  if (section.diagonalUnlockRadius == null && section.cardinalLockRadius != null) {
    const copy = { ...section, diagonalUnlockRadius: section.cardinalLockRadius };
    delete copy.cardinalLockRadius;
    return copy;
  }
  return section;
}

function normalizeConfig(config) {
  const draft = isPlainObject(config) ? structuredClone(config) : {};
  const defaults = store.defaults || {};
  for (const section of ['mouse', 'sticks', 'mapping']) {
    const base = isPlainObject(defaults[section]) ? defaults[section] : {};
    const current = isPlainObject(draft[section]) ? draft[section] : null;
    const merged = current ? { ...current } : {};
    for (const side of SIDES) {
      let own = current ? current[side] : undefined;
      // Older files keep the sticks at the top level; without them those settings would be lost.
      if (section === 'sticks' && !current) own = draft[legacyStickKey(side)];
      if (section === 'sticks') own = modernStickSection(own);
      merged[side] = mergeSection(base[side], own);
    }
    draft[section] = merged;
  }
  draft.server = mergeSection(defaults.server, draft.server);
  // Only a server that knows the gyro mouse names it; the calibrations stay as the server wrote them.
  if (isPlainObject(draft.gyro) || isPlainObject(defaults.gyro)) {
    const base = isPlainObject(defaults.gyro) ? defaults.gyro : {};
    const gyro = isPlainObject(draft.gyro) ? { ...draft.gyro } : {};
    for (const side of SIDES) gyro[side] = mergeSection(base[side], gyro[side]);
    draft.gyro = gyro;
  }
  draft.bindings = normalizeBindings(draft.bindings);
  draft.profiles = normalizeProfiles(draft.profiles, draft);
  return draft;
}

export function emptyBindings() {
  return { left: {}, right: {}, chords: [], layers: [] };
}

// Members of a kind the page cannot edit are dropped here rather than tripping the editors later.
function normalizeBindings(bindings) {
  const next = isPlainObject(bindings) ? { ...bindings } : {};
  for (const side of SIDES) next[side] = isPlainObject(next[side]) ? { ...next[side] } : {};
  next.chords = Array.isArray(next.chords) ? next.chords.filter(isPlainObject) : [];
  next.layers = Array.isArray(next.layers) ? next.layers.filter(isPlainObject).map((layer) => {
    const copy = { ...layer, name: typeof layer.name === 'string' ? layer.name : '' };
    for (const side of SIDES) copy[side] = isPlainObject(copy[side]) ? { ...copy[side] } : {};
    return copy;
  }) : [];
  return next;
}

const DEFAULT_PROFILE_NAME = 'Default';
// The members a profile holds whole (the gyro only in part).
export const PROFILE_MEMBERS = ['mapping', 'sticks', 'mouse', 'bindings', 'gamepad'];

// A profile's own part of a configuration: the members the top level holds for the active one.
export function profileContent(config) {
  const content = {};
  for (const member of PROFILE_MEMBERS) {
    if (isPlainObject(config[member])) content[member] = structuredClone(config[member]);
  }
  // Calibrations belong to the controllers, not to a profile.
  if (isPlainObject(config.gyro)) {
    content.gyro = {};
    for (const side of SIDES) if (isPlainObject(config.gyro[side])) content.gyro[side] = structuredClone(config.gyro[side]);
  }
  return content;
}

// A file from before profiles gets the one profile the server would make of it, so that the page
// shows (and sends) what the server holds.
function normalizeProfiles(profiles, draft) {
  const base = isPlainObject(store.defaults) && isPlainObject(store.defaults.profiles) ? store.defaults.profiles : {};
  const next = isPlainObject(profiles) ? { ...profiles } : {};
  if (typeof next.active !== 'string' || !next.active) next.active = DEFAULT_PROFILE_NAME;
  if (typeof next.autoSwitch !== 'boolean') next.autoSwitch = typeof base.autoSwitch === 'boolean' ? base.autoSwitch : true;
  if (typeof next.fallback !== 'string') next.fallback = '';
  next.list = Array.isArray(next.list)
    ? next.list.filter((entry) => isPlainObject(entry) && typeof entry.name === 'string' && entry.name)
      .map((entry) => ({ ...entry, rules: Array.isArray(entry.rules) ? entry.rules.filter(isPlainObject) : [] }))
    : [];
  if (!next.list.some((entry) => entry.name === next.active)) {
    next.list.push({ name: next.active, rules: [], ...profileContent(draft) });
  }
  return next;
}

// The active profile's entry in the list follows the top level, which is what the page edits.
function withActiveProfileInStep(config) {
  if (!isPlainObject(config.profiles) || !Array.isArray(config.profiles.list)) return config;
  const active = config.profiles.active;
  config.profiles.list = config.profiles.list.map((entry) => (isPlainObject(entry) && entry.name === active
    ? { ...entry, ...profileContent(config) } : entry));
  return config;
}

// The layer the drawing shows stays while the new draft has it; `baseLayer` goes back to the base
// (another profile's draft, whose layers are others).
function draftParts(config, baseLayer) {
  const draft = normalizeConfig(config);
  const editLayer = !baseLayer && store.editLayer < draft.bindings.layers.length ? store.editLayer : -1;
  return { draft, editLayer };
}

export function setDraft(config, { baseLayer = false } = {}) {
  update(draftParts(config, baseLayer));
}

// The server's configuration becomes both the draft and the state that edits are measured against.
export function adoptConfig(config, { baseLayer = false } = {}) {
  update({ saved: normalizeConfig(config), ...draftParts(config, baseLayer) });
}

function comparableConfig(config) {
  const copy = withActiveProfileInStep(structuredClone(config));
  delete copy.leftStick;
  delete copy.rightStick;
  return canonicalJson(copy);
}

export function hasUnsavedEdits() {
  return Boolean(store.draft && store.saved) && comparableConfig(store.draft) !== comparableConfig(store.saved);
}

export function readButtonAction(side, runtimeId) {
  const mapping = store.draft && isPlainObject(store.draft.mapping) ? store.draft.mapping[side] : null;
  const action = isPlainObject(mapping) ? mapping[runtimeId] : undefined;
  return typeof action === 'string' ? action : 'none';
}

export function readStick(side) {
  const draft = store.draft || {};
  const defaults = store.defaults;
  let section = null;
  if (isPlainObject(draft.sticks) && isPlainObject(draft.sticks[side])) section = draft.sticks[side];
  else if (isPlainObject(draft[legacyStickKey(side)])) section = draft[legacyStickKey(side)];
  else section = {};
  const base = defaults && isPlainObject(defaults.sticks) && isPlainObject(defaults.sticks[side])
    ? defaults.sticks[side] : {};
  const pick = (member) => (section[member] != null ? section[member] : base[member]);
  const radius = section.diagonalUnlockRadius != null ? section.diagonalUnlockRadius
    : section.cardinalLockRadius != null ? section.cardinalLockRadius : base.diagonalUnlockRadius;
  return {
    deadzone: Number(pick('deadzone')),
    hysteresis: Number(pick('hysteresis')),
    diagonalUnlockRadius: Number(radius),
    fourWayHysteresisDegrees: Number(pick('fourWayHysteresisDegrees')),
    eightWayHysteresisDegrees: Number(pick('eightWayHysteresisDegrees')),
    up: pick('up'),
    down: pick('down'),
    left: pick('left'),
    right: pick('right'),
  };
}

export function readMouse(side) {
  const base = store.defaults && isPlainObject(store.defaults.mouse) ? store.defaults.mouse[side] : null;
  const own = store.draft && isPlainObject(store.draft.mouse) ? store.draft.mouse[side] : null;
  return mergeSection(base, own);
}

export function readGyro(side) {
  const base = store.defaults && isPlainObject(store.defaults.gyro) ? store.defaults.gyro[side] : null;
  const own = store.draft && isPlainObject(store.draft.gyro) ? store.draft.gyro[side] : null;
  return { ...GYRO_DEFAULTS, ...mergeSection(base, own) };
}

export function readGamepad() {
  const base = store.defaults && isPlainObject(store.defaults.gamepad) ? store.defaults.gamepad : null;
  const own = store.draft && isPlainObject(store.draft.gamepad) ? store.draft.gamepad : null;
  return validGamepad(mergeSection(base, own));
}

export function readNotifications() {
  const base = store.defaults && isPlainObject(store.defaults.notifications) ? store.defaults.notifications : null;
  const own = store.draft && isPlainObject(store.draft.notifications) ? store.draft.notifications : null;
  return validNotifications({ ...NOTIFICATION_DEFAULTS, ...mergeSection(base, own) });
}

function validNotifications(settings) {
  const next = { ...settings };
  for (const kind of NOTIFICATION_KINDS) {
    if (typeof next[kind] !== 'boolean') next[kind] = NOTIFICATION_DEFAULTS[kind];
  }
  next.batteryLowPercent = isNumber(next.batteryLowPercent)
    ? clampInteger(next.batteryLowPercent, ...BATTERY_LOW_LIMITS) : NOTIFICATION_DEFAULTS.batteryLowPercent;
  return next;
}

function validGamepad(settings) {
  const next = { ...settings };
  for (const [member, choices] of Object.entries(GAMEPAD_CHOICES)) {
    if (!choices.includes(next[member])) next[member] = choices[0];
  }
  return next;
}

// The patches answer whether the draft took the edit (the stick, mouse and server ones with the
// section as stored); without a draft nothing changes.
export function patchButton(side, buttonId, action) {
  const draft = store.draft;
  if (!draft) return false;
  if (!isPlainObject(draft.mapping)) draft.mapping = {};
  if (!isPlainObject(draft.mapping[side])) draft.mapping[side] = {};
  draft.mapping[side][buttonId] = action;
  return true;
}

export function patchStick(side, patch) {
  const draft = store.draft;
  if (!draft) return null;
  const merged = { ...readStick(side), ...patch };
  const deadzone = clampInteger(merged.deadzone, 0, 32767);
  const next = {
    ...merged,
    deadzone,
    hysteresis: clampInteger(merged.hysteresis, 0, 32767),
    diagonalUnlockRadius: clampInteger(merged.diagonalUnlockRadius, deadzone, 32767),
    fourWayHysteresisDegrees: clampNumber(merged.fourWayHysteresisDegrees, 0, 45),
    eightWayHysteresisDegrees: clampNumber(merged.eightWayHysteresisDegrees, 0, 22.5),
  };
  if (!isPlainObject(draft.sticks)) draft.sticks = { left: {}, right: {} };
  draft.sticks[side] = next;
  return next;
}

export function patchMouse(side, patch) {
  const draft = store.draft;
  if (!draft) return null;
  const next = { ...readMouse(side), ...patch };
  if (!isPlainObject(draft.mouse)) draft.mouse = { left: {}, right: {} };
  draft.mouse[side] = next;
  return next;
}

export function patchGyro(side, patch) {
  const draft = store.draft;
  if (!draft) return null;
  const next = { ...readGyro(side), ...patch };
  for (const member of ['enabled', 'invertHorizontal', 'invertVertical']) next[member] = next[member] === true;
  for (const [member, choices] of Object.entries(GYRO_CHOICES)) {
    if (!choices.includes(next[member])) next[member] = GYRO_DEFAULTS[member];
  }
  for (const [member, [min, max]] of Object.entries(GYRO_LIMITS)) {
    const n = Number(next[member]);
    next[member] = Number.isFinite(n) ? clampNumber(n, min, max) : GYRO_DEFAULTS[member];
  }
  draft.gyro = { ...(isPlainObject(draft.gyro) ? draft.gyro : {}), [side]: next };
  return next;
}

export function patchGamepad(patch) {
  const draft = store.draft;
  if (!draft) return null;
  draft.gamepad = validGamepad({ ...readGamepad(), ...patch });
  return draft.gamepad;
}

export function patchNotifications(patch) {
  const draft = store.draft;
  if (!draft) return null;
  draft.notifications = validNotifications({ ...readNotifications(), ...patch });
  return draft.notifications;
}

export function patchServer(patch) {
  const draft = store.draft;
  if (!draft) return null;
  draft.server = { ...(isPlainObject(draft.server) ? draft.server : {}), ...patch };
  return draft.server;
}

// Only this value changed on the server: it goes into the draft and the saved configuration
// alike, so that the other edits stay and stay marked.
export function recordAutoConnect(enabled) {
  for (const config of [store.draft, store.saved]) {
    if (config) config.pairing = { ...(isPlainObject(config.pairing) ? config.pairing : {}), autoConnect: enabled };
  }
}

// The server measured a controller: its calibrations go into the draft and the saved
// configuration alike, so that a later replace does not send older ones and other edits stay marked.
export function recordGyroCalibrations(calibrations) {
  if (!isPlainObject(calibrations)) return;
  for (const config of [store.draft, store.saved]) {
    if (config && isPlainObject(config.gyro)) config.gyro = { ...config.gyro, calibrations: structuredClone(calibrations) };
  }
}

function fallbackPort() {
  const port = store.defaults && isPlainObject(store.defaults.server) ? Number(store.defaults.server.port) : NaN;
  return Number.isFinite(port) ? Math.min(65535, Math.max(1, Math.round(port))) : DEFAULT_PORT;
}

export function normalizePort(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return fallbackPort();
  return Math.min(65535, Math.max(1, Math.round(n)));
}

export function configForServer() {
  const copy = withActiveProfileInStep(structuredClone(store.draft || {}));
  delete copy.leftStick;
  delete copy.rightStick;
  return copy;
}
