// The gyro mouse part of a side's mouse editor: its settings (into the draft like every edit), the
// live gyroscope reading and the two calibrations, both fed by the state poll.
import { el, nextId, setAttr, setHidden, setText } from './dom.js';
import { GYRO_LIMITS, patchGyro, readGyro } from './draft.js';
import { enhanceSelectElement } from './dropdown.js';
import { card, checkbox, chipRow, editorRow, followWhileShown, marked } from './editor_parts.js';
import { calibrationOf, gyroStateOf, sendCalibration } from './gyro_calibration.js';
import { store } from './store.js';
import { t } from './translate.js';
import { isNumber, isPlainObject } from './values.js';

const ACTIVATIONS = [['always', 'gyroEditor.activationAlways'], ['hold', 'gyroEditor.activationHold'],
  ['toggle', 'gyroEditor.activationToggle']];
const SPACES = [['player', 'gyroEditor.spacePlayer'], ['local', 'gyroEditor.spaceLocal']];
const AXES = [['x', 'gyroEditor.axisX'], ['y', 'gyroEditor.axisY'], ['z', 'gyroEditor.axisZ']];

// The unit of a sensitivity depends on the real-world calibration; null marks those fields.
const CURVE_FIELDS = [
  ['minSpeed', 'gyroEditor.minSpeed', 'gyroEditor.unitDps'],
  ['minSensitivity', 'gyroEditor.minSensitivity', null],
  ['maxSpeed', 'gyroEditor.maxSpeed', 'gyroEditor.unitDps'],
  ['maxSensitivity', 'gyroEditor.maxSensitivity', null],
];
const STEADINESS_FIELDS = [
  ['tightening', 'gyroEditor.tightening', 'gyroEditor.unitDps'],
  ['smoothing', 'gyroEditor.smoothing', 'gyroEditor.unitDps'],
  ['smoothingWindowMs', 'gyroEditor.smoothingWindowMs', 'gyroEditor.unitMs'],
];

function curveActive(gyro) {
  return gyro.maxSpeed > gyro.minSpeed && gyro.minSensitivity > 0 && gyro.maxSensitivity > 0;
}

function sensitivityUnit(gyro) {
  return t(gyro.realWorldCalibration > 0 ? 'gyroEditor.unitGameDegrees' : 'gyroEditor.unitPixels');
}

function hint(key) {
  const node = el('p', 'muted gyro-hint', key ? t(key) : '');
  node.id = nextId('gyroHint');
  return node;
}

// A drop-down over the page's own list; `after` gets the side's settings as stored.
function choiceRow(side, member, labelKey, choices, after) {
  const select = el('select');
  select.dataset.gyro = member;
  for (const [value, key] of choices) {
    const option = el('option', '', t(key));
    option.value = value;
    select.append(option);
  }
  select.value = readGyro(side)[member];
  const holder = el('span', 'gyro-choice');
  holder.append(select);
  enhanceSelectElement(select);
  select.addEventListener('change', () => {
    const next = marked(patchGyro(side, { [member]: select.value }));
    if (next) after(next);
  });
  return editorRow(t(labelKey), holder);
}

// A typed number: the value shown is the one stored, clamped to the server's range.
function numberRow(side, member, labelKey, unitKey, after) {
  const [min, max] = GYRO_LIMITS[member];
  const input = document.createElement('input');
  input.type = 'number';
  input.min = String(min);
  input.max = String(max);
  input.step = 'any';
  input.value = String(readGyro(side)[member]);
  input.dataset.gyro = member;
  const unit = el('span', 'gyro-unit', unitKey ? t(unitKey) : '');
  unit.id = nextId('gyroUnit');
  input.setAttribute('aria-describedby', unit.id);
  input.addEventListener('change', () => {
    const typed = input.value.trim() === '' ? NaN : Number(input.value);
    const next = Number.isFinite(typed) ? marked(patchGyro(side, { [member]: typed })) : null;
    input.value = String((next || readGyro(side))[member]);
    if (next) after(next);
  });
  return { row: editorRow(t(labelKey), input, unit), unit };
}

function switchBox(side, member, labelKey, after) {
  const box = checkbox(t(labelKey), readGyro(side)[member] === true);
  box.input.dataset.gyro = member;
  box.input.addEventListener('change', () => {
    const next = marked(patchGyro(side, { [member]: box.input.checked }));
    if (next) after(next);
  });
  return box.label;
}

function buildSettingsCard(side) {
  const box = card('gyro-settings');
  box.dataset.side = side;
  const heading = el('h4', 'gyro-heading', t('gyroEditor.title'));
  const switches = el('div', 'toggle-grid');

  const activationHint = hint();
  const spaceHint = hint();
  const local = el('div', 'gyro-local');
  const curveState = el('p', 'muted gyro-curve-state');
  curveState.setAttribute('aria-live', 'polite');
  const sensitivityUnits = [];

  // What depends on other settings is shown again after each edit.
  const show = (gyro) => {
    setText(activationHint, gyro.activation === 'hold' ? t('gyroEditor.activationHoldHint')
      : gyro.activation === 'toggle' ? t('gyroEditor.activationToggleHint') : '');
    setHidden(activationHint, gyro.activation === 'always');
    setText(spaceHint, t(gyro.space === 'local' ? 'gyroEditor.spaceLocalHint' : 'gyroEditor.spacePlayerHint'));
    setHidden(local, gyro.space !== 'local');
    setText(curveState, t(curveActive(gyro) ? 'gyroEditor.curveOn' : 'gyroEditor.curveOff'));
    for (const unit of sensitivityUnits) setText(unit, sensitivityUnit(gyro));
  };
  const quiet = () => {};

  switches.append(switchBox(side, 'enabled', 'gyroEditor.enable', quiet));
  box.append(heading, chipRow([t('gyroEditor.tag')]), switches);
  box.append(choiceRow(side, 'activation', 'gyroEditor.activation', ACTIVATIONS, show), activationHint);
  box.append(choiceRow(side, 'space', 'gyroEditor.space', SPACES, show), spaceHint);

  const inverts = el('div', 'toggle-grid');
  inverts.append(switchBox(side, 'invertHorizontal', 'gyroEditor.invertHorizontal', quiet),
    switchBox(side, 'invertVertical', 'gyroEditor.invertVertical', quiet));
  local.append(choiceRow(side, 'horizontalAxis', 'gyroEditor.horizontalAxis', AXES, quiet),
    choiceRow(side, 'verticalAxis', 'gyroEditor.verticalAxis', AXES, quiet), inverts);
  box.append(local);

  const sensitivity = numberRow(side, 'sensitivity', 'gyroEditor.sensitivity', null, show);
  sensitivityUnits.push(sensitivity.unit);
  box.append(sensitivity.row);

  box.append(el('h5', 'gyro-subheading', t('gyroEditor.curveHeading')));
  for (const [member, labelKey, unitKey] of CURVE_FIELDS) {
    const field = numberRow(side, member, labelKey, unitKey, show);
    if (!unitKey) sensitivityUnits.push(field.unit);
    box.append(field.row);
  }
  box.append(curveState);

  const realWorld = numberRow(side, 'realWorldCalibration', 'gyroEditor.realWorldCalibration', 'gyroEditor.unitCounts', show);
  box.append(realWorld.row, hint('gyroEditor.realWorldHint'));

  box.append(el('h5', 'gyro-subheading', t('gyroEditor.steadinessHeading')), hint('gyroEditor.steadinessHint'));
  for (const [member, labelKey, unitKey] of STEADINESS_FIELDS) box.append(numberRow(side, member, labelKey, unitKey, quiet).row);

  show(readGyro(side));
  return box;
}

function calibrationButton(className, labelKey) {
  const button = el('button', `btn-secondary ${className}`, t(labelKey));
  button.type = 'button';
  return button;
}

function buildLiveCard(side) {
  const box = card('gyro-live');
  box.dataset.side = side;
  const rate = el('span', 'gyro-rate range-value');
  const rest = el('span', 'status-pill gyro-rest');
  const active = el('span', 'status-pill gyro-active');
  const pills = el('span', 'gyro-pills');
  pills.append(rest, active);
  const facts = el('p', 'muted gyro-facts');

  const still = calibrationButton('gyro-still-btn', 'gyroEditor.still');
  const turn = calibrationButton('gyro-turn-btn', 'gyroEditor.turn');
  const stillHint = hint('gyroEditor.stillHint');
  const turnHint = hint('gyroEditor.turnHint');
  still.setAttribute('aria-describedby', stillHint.id);
  turn.setAttribute('aria-describedby', turnHint.id);
  const starts = el('div', 'gyro-buttons');
  starts.append(still, turn);

  const running = el('div', 'gyro-running');
  const progressText = el('span', 'gyro-progress-text');
  progressText.id = nextId('gyroProgress');
  const progress = document.createElement('progress');
  progress.max = 1;
  progress.value = 0;
  progress.setAttribute('aria-label', t('gyroEditor.progress'));
  progress.setAttribute('aria-describedby', progressText.id);
  const finish = calibrationButton('gyro-finish-btn', 'gyroEditor.finish');
  const cancel = calibrationButton('gyro-cancel-btn', 'gyroEditor.cancel');
  const runningButtons = el('div', 'gyro-buttons');
  runningButtons.append(finish, cancel);
  running.append(progress, progressText, runningButtons);

  const result = el('p', 'gyro-result');
  result.setAttribute('role', 'status');
  const note = el('p', 'muted gyro-note');

  box.append(el('h5', 'gyro-subheading', t('gyroEditor.liveHeading')),
    editorRow(t('gyroEditor.rate'), rate), editorRow(t('gyroEditor.state'), pills),
    el('h5', 'gyro-subheading', t('gyroEditor.calibrationHeading')), facts, starts, stillHint, turnHint,
    running, result, note);

  const view = { side, box, rate, rest, active, facts, still, turn, running, progress, progressText, finish, cancel, result, note };
  still.addEventListener('click', () => sendCalibration(side, 'still', 'start'));
  turn.addEventListener('click', () => sendCalibration(side, 'turn', 'start'));
  finish.addEventListener('click', () => sendCalibration(side, 'turn', 'finish'));
  cancel.addEventListener('click', () => {
    const kind = calibrationOf(gyroStateOf(side)).kind;
    sendCalibration(side, kind === 'turn' ? 'turn' : 'still', 'cancel');
  });
  renderView(view);
  followWhileShown(box, ['state'], () => renderView(view));
  return box;
}

export function buildGyroCards(side) {
  return [buildSettingsCard(side), buildLiveCard(side)];
}

// The live state.

function connected(side) {
  const data = store.state && isPlainObject(store.state[side]) ? store.state[side] : null;
  return Boolean(data) && data.status === 'connected' && !store.unreachable;
}

function rateText(gyro) {
  const r = gyro.rate;
  if (!Array.isArray(r) || r.length !== 3 || !r.every(isNumber)) return '—';
  const [x, y, z] = r.map((v) => (Math.abs(v) < 0.05 ? 0 : v).toFixed(1));
  return t('gyroEditor.rateValue', { x, y, z });
}

function factsText(gyro) {
  const bias = t(gyro.biasCalibrated === true ? 'gyroEditor.biasMeasured' : 'gyroEditor.biasNotMeasured');
  const scale = isNumber(gyro.countsPerDegreePerSecond) ? String(Number(gyro.countsPerDegreePerSecond.toFixed(2))) : '—';
  return `${bias} · ${t(gyro.scaleCalibrated === true ? 'gyroEditor.scaleMeasured' : 'gyroEditor.scaleDefault', { scale })}`;
}

function resultText(c) {
  if (c.state === 'done') return t('gyroEditor.done', { message: c.message }).trim();
  if (c.state === 'failed') return t('gyroEditor.failed', { message: c.message }).trim();
  return '';
}

function pill(node, text, cls) {
  setText(node, text);
  setAttr(node, 'class', `status-pill ${cls}`);
}

function renderView(view) {
  const gyro = gyroStateOf(view.side);
  const live = gyro && connected(view.side) ? gyro : null;
  setText(view.rate, live ? rateText(live) : '—');
  pill(view.rest, live ? t(live.atRest === true ? 'gyroEditor.atRest' : 'gyroEditor.moving') : '—',
    `gyro-rest ${live ? (live.atRest === true ? 'status-connected' : 'status-connecting') : 'status-unknown'}`);
  pill(view.active, t(live && live.active === true ? 'gyroEditor.active' : 'gyroEditor.inactive'),
    `gyro-active ${live && live.active === true ? 'status-connected' : 'status-unknown'}`);
  setText(view.facts, gyro ? factsText(gyro) : '—');

  const c = calibrationOf(gyro);
  const running = Boolean(live) && c.state === 'running';
  const turning = running && c.kind === 'turn';
  // A control about to be disabled or hidden hands the focus on, so that a keyboard user stays put.
  const focused = document.activeElement;
  const startsOff = !live || running;
  let focusTo = null;
  if (startsOff && (focused === view.still || focused === view.turn)) focusTo = running ? view.cancel : null;
  if (!running && (focused === view.finish || focused === view.cancel)) {
    focusTo = view.runningKind === 'turn' ? view.turn : view.still;
  }
  if (running) view.runningKind = c.kind;
  view.still.disabled = startsOff;
  view.turn.disabled = startsOff;
  setHidden(view.running, !running);
  setHidden(view.finish, !turning);
  view.progress.value = running ? c.progress : 0;
  setText(view.progressText, !running ? '' : turning
    ? t('gyroEditor.turnRunning', { degrees: Math.round(c.degrees) }) : t('gyroEditor.stillRunning'));
  setText(view.result, running ? '' : resultText(c));
  setAttr(view.result, 'class', `gyro-result${c.state === 'failed' ? ' gyro-result--failed' : ''}`);
  const note = !gyro ? t('gyroEditor.unavailable') : !live ? t('gyroEditor.notConnected') : '';
  setText(view.note, note);
  setHidden(view.note, !note);
  if (focusTo && !focusTo.disabled) focusTo.focus({ preventScroll: true });
}
