// The contents of the editors: the action picker with its key capture, and the button, stick,
// mouse and server-settings editors. Each edit goes into the draft at once.
import { api } from './api.js';
import { CUSTOM_PREFIX, DIRECTIONS, SERVER_SETTINGS_ID, findHotspot } from './controls.js';
import { el, setText } from './dom.js';
import { refreshHotspotBadges, renderInteractiveMapper } from './drawing.js';
import { normalizePort, patchButton, patchMouse, patchServer, patchStick, readButtonAction, readMouse, readStick } from './draft.js';
import { enhanceSelectElement } from './dropdown.js';
import { card, checkbox, chipRow, editorRow, marked, rangeInput } from './editor_parts.js';
import { reportFailure, showToast } from './feedback.js';
import { buildGyroCards } from './gyro_editor.js';
import { isAndroidHost, store } from './store.js';
import { actionLabel, t } from './translate.js';
import { isPlainObject } from './values.js';

const CAPTURE_ABORT_MS = 90000;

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

// In-page key capture.

function keyboardCodeToCustomToken(code) {
  if (typeof code !== 'string') return null;
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^Numpad[0-9]$/.test(code)) return code.slice(6);
  if (/^F([1-9]|1[0-2])$/.test(code)) return code;
  const named = {
    Space: 'SPACE', Enter: 'ENTER', Escape: 'ESC', Tab: 'TAB',
    ArrowLeft: 'LEFT', ArrowRight: 'RIGHT', ArrowUp: 'UP', ArrowDown: 'DOWN',
    ControlLeft: 'CTRL', ControlRight: 'CTRL',
    ShiftLeft: 'SHIFT', ShiftRight: 'SHIFT',
    AltLeft: 'ALT', AltRight: 'ALT',
  };
  return Object.prototype.hasOwnProperty.call(named, code) ? named[code] : null;
}

// The one action picker listening to the keyboard, if any.
const pageKeyListen = { stop: null };

export function stopPageKeyListen() {
  if (pageKeyListen.stop) pageKeyListen.stop();
}

// The Android host shell reads these alerts as requests to show or hide its soft keyboard.
function askHostKeyboard(command) {
  try {
    window.alert(command);
  } catch (err) {
    reportFailure('host keyboard request', err);
  }
}

function createActionEditor(currentValue, onChange) {
  stopPageKeyListen();
  let value = typeof currentValue === 'string' ? currentValue : 'none';
  const isCustomValue = () => value.startsWith(CUSTOM_PREFIX);
  const report = (next) => {
    value = next;
    onChange(next);
  };

  const wrapper = el('div', 'action-editor');
  const select = el('select', 'action-select');
  for (const id of store.actionIds) {
    const option = el('option', '', actionLabel(id));
    option.value = id;
    select.append(option);
  }
  const selected = isCustomValue() ? 'key_custom' : value;
  if (!Array.from(select.options).some((option) => option.value === selected)) {
    // An id the catalogue does not know is shown as it is rather than as another action.
    const option = el('option', '', selected);
    option.value = selected;
    select.append(option);
  }
  select.value = selected;

  const row = el('div', 'action-custom-row');
  const token = el('span', 'action-token');
  token.setAttribute('aria-live', 'polite');
  const showToken = (text) => {
    if (text) {
      token.textContent = text;
      token.classList.remove('muted');
    } else {
      token.textContent = '—';
      token.classList.add('muted');
    }
  };
  showToken(isCustomValue() ? value.slice(CUSTOM_PREFIX.length) : '');
  const listenButton = el('button', 'btn-secondary action-listen-btn', t('editor.listenKey'));
  listenButton.type = 'button';
  listenButton.setAttribute('aria-pressed', 'false');
  row.append(token, listenButton);
  let nativeButton = null;
  if (!isAndroidHost()) {
    nativeButton = el('button', 'btn-secondary action-native-btn', t('editor.captureKeyNative'));
    nativeButton.type = 'button';
    row.append(nativeButton);
  }
  const showRow = (visible) => { row.hidden = !visible; };
  showRow(select.value === 'key_custom');
  wrapper.append(select, row);

  let stopOwn = null;

  function startListening() {
    stopPageKeyListen();
    select.value = 'key_custom';
    showRow(true);
    wrapper.classList.add('action-editor--listening');
    listenButton.textContent = t('editor.listenKeyStop');
    listenButton.setAttribute('aria-pressed', 'true');
    showToast(t('editor.listenKeyHint'));
    const android = isAndroidHost();
    let armTimer = null;
    let onPointerDown = null;

    const onKeyDown = (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.key === 'Escape' || event.code === 'Escape') {
        stop();
        return;
      }
      const captured = keyboardCodeToCustomToken(event.code);
      if (captured) {
        showToken(captured);
        report(CUSTOM_PREFIX + captured);
      } else {
        showToast(t('editor.listenKeyUnknownCode', { code: event.code }));
      }
      stop();
    };

    function stop() {
      if (pageKeyListen.stop === stop) pageKeyListen.stop = null;
      if (stopOwn === stop) stopOwn = null;
      window.removeEventListener('keydown', onKeyDown, true);
      clearTimeout(armTimer);
      if (onPointerDown) document.removeEventListener('pointerdown', onPointerDown, true);
      wrapper.classList.remove('action-editor--listening');
      listenButton.textContent = t('editor.listenKey');
      listenButton.setAttribute('aria-pressed', 'false');
      if (android) askHostKeyboard('HIDEKEYBOARD');
    }

    window.addEventListener('keydown', onKeyDown, true);
    if (android) {
      askHostKeyboard('SHOWKEYBOARD');
      armTimer = setTimeout(() => {
        onPointerDown = (event) => {
          if (!listenButton.contains(event.target)) stop();
        };
        document.addEventListener('pointerdown', onPointerDown, true);
      }, 0);
    }
    pageKeyListen.stop = stop;
    stopOwn = stop;
  }

  async function captureFromSystem() {
    select.value = 'key_custom';
    showRow(true);
    stopPageKeyListen();
    nativeButton.disabled = true;
    showToast(t('editor.captureKeyWaiting'));
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), CAPTURE_ABORT_MS);
    try {
      const result = await api('/api/capture-key', { method: 'POST', signal: controller.signal });
      if (isPlainObject(result) && result.ok === true) {
        showToken(String(result.token || ''));
        report(String(result.action));
      } else {
        const code = isPlainObject(result) && typeof result.error === 'string' ? result.error : '';
        if (code === 'cancelled') {
          showToast(t('editor.captureKeyCancelled'));
        } else {
          const detail = code ? t(`editor.captureError.${code}`, undefined, code) : '';
          showToast(t('editor.captureKeyFailed', { detail }));
        }
      }
    } catch (err) {
      if (err && err.name === 'AbortError') showToast(t('editor.captureKeyAborted'));
      else showToast(t('editor.captureKeyFailed', { detail: err && err.message ? err.message : String(err) }));
    } finally {
      clearTimeout(timer);
      nativeButton.disabled = false;
    }
  }

  select.addEventListener('change', () => {
    stopPageKeyListen();
    if (select.value === 'key_custom') {
      showRow(true);
      if (isCustomValue()) report(value);
      return;
    }
    showRow(false);
    report(select.value);
  });
  listenButton.addEventListener('click', () => {
    if (stopOwn) stopOwn();
    else startListening();
  });
  if (nativeButton) nativeButton.addEventListener('click', captureFromSystem);

  enhanceSelectElement(select);
  return wrapper;
}

// The editors.

function buttonActionEditor(side, runtimeId) {
  return createActionEditor(readButtonAction(side, runtimeId), (action) => {
    marked(patchButton(side, runtimeId, action));
    renderInteractiveMapper();
  });
}

function buildButtonEditor(spot) {
  const box = card();
  box.append(chipRow([t('buttonEditor.mappingId', { runtimeId: spot.runtimeId })]));
  box.append(editorRow(t('buttonEditor.mappingAction'), buttonActionEditor(spot.side, spot.runtimeId)));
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
  actions.append(editorRow(t('stickEditor.stickPress', { id: pressId }), buttonActionEditor(side, pressId)));
  for (const direction of DIRECTIONS) {
    const current = stick[direction.member];
    const editor = createActionEditor(typeof current === 'string' && current ? current : 'none', (action) => {
      marked(patchStick(side, { [direction.member]: action }));
      refreshHotspotBadges();
    });
    actions.append(editorRow(t(direction.labelKey), editor));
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
  enabled.input.addEventListener('change', () => {
    marked(patchMouse(side, { enabled: enabled.input.checked }));
    refreshHotspotBadges();
  });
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
  return { kicker: t('serverEditor.kicker'), title: t('serverEditor.title'), nodes: [box] };
}

// The kicker, title and nodes of the editor for a hotspot or the server settings; null for an
// unknown id.
export function buildEditorDescriptor(id) {
  if (id === SERVER_SETTINGS_ID) return buildServerEditor();
  const spot = findHotspot(id);
  if (!spot) return null;
  if (spot.type === 'stick') return buildStickEditor(spot);
  if (spot.type === 'mouse') return buildMouseEditor(spot);
  return buildButtonEditor(spot);
}
