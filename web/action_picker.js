// The action picker: the catalogue's action ids in a drop-down, and the custom key with its
// capture in the page or from the operating system.
import { api } from './api.js';
import { CUSTOM_PREFIX } from './controls.js';
import { el } from './dom.js';
import { enhanceSelectElement } from './dropdown.js';
import { reportFailure, showToast } from './feedback.js';
import { isAndroidHost, store } from './store.js';
import { actionLabel, t } from './translate.js';
import { isPlainObject } from './values.js';

const CAPTURE_ABORT_MS = 90000;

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

// `ids` narrows the catalogue (a combination takes keys and mouse buttons only); `label` names the
// drop-down where no row label does.
export function createActionEditor(currentValue, onChange, { ids = null, label = '' } = {}) {
  stopPageKeyListen();
  let value = typeof currentValue === 'string' ? currentValue : 'none';
  const isCustomValue = () => value.startsWith(CUSTOM_PREFIX);
  const report = (next) => {
    value = next;
    onChange(next);
  };

  const wrapper = el('div', 'action-editor');
  const select = el('select', 'action-select');
  if (label) select.setAttribute('aria-label', label);
  for (const id of store.actionIds) {
    if (ids && !ids(id)) continue;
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

