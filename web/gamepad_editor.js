// The active profile's output: keyboard and mouse, a virtual gamepad or both, how the controllers
// make the gamepad and which face button is which; and whether this system can make one now.
import { GAMEPAD_CHOICES, patchGamepad, readGamepad } from './draft.js';
import { el, nextId, setHidden, setText } from './dom.js';
import { card, followWhileShown, marked } from './editor_parts.js';
import { store } from './store.js';
import { systemErrorText, t } from './translate.js';
import { isPlainObject } from './values.js';

const OPTION_KEYS = {
  output: { keyboardMouse: 'keyboardMouse', gamepad: 'gamepadOnly', both: 'both' },
  layout: { pair: 'pair', sideways: 'sideways' },
  faceButtons: { position: 'position', label: 'label' },
};

function gamepadSystem() {
  return isPlainObject(store.system) && isPlainObject(store.system.gamepad) ? store.system.gamepad : null;
}

// The program's advice after "cannot open <path>: <error>." in its fixed wording; anything else
// stays as the program wrote it, so that the English page shows its sentence unchanged.
const ADVICE_KEYS = [
  ["The package's udev rule (70-joycon2-mapper-uinput.rules) gives the user at the seat access; " +
    'install the package, or log in again after installing it.', 'gamepad.adviceUdevRule'],
  ['The uinput module is not loaded (modprobe uinput).', 'gamepad.adviceModule'],
];

export function gamepadReasonText(text) {
  // A device's error names the device first ("Joy-Con 2 (L/R): cannot open ...").
  const match = /^((?:.+?: )?)cannot open (\/\S+): ([^.]+)(\.(?: (.*))?)?$/.exec(text);
  if (!match) return text;
  const [, device, path, error, sentenceEnd, advice = ''] = match;
  const reason = systemErrorText(error);
  if (!sentenceEnd) return device + t('output.cannotOpenDevice', { path, reason });
  const known = ADVICE_KEYS.find(([wording]) => wording === advice);
  return device + t('gamepad.cannotOpen', { path, reason, advice: known ? t(known[1]) : advice }).trim();
}

// The card is built whatever the system says and shown once it says the gamepad is supported:
// the system document arrives after the editor may have opened.
function renderGamepadStatus(box) {
  const system = gamepadSystem();
  // A profile copied from a system with a gamepad still shows where its keys come from.
  setHidden(box, !(system && (system.supported === true || system.fallback === true)));
  const reason = system && system.available === false ? String(system.reason || '').trim() : '';
  const error = system ? String(system.error || '').trim() : '';
  const unavailable = box.querySelector('.gamepad-unavailable');
  setHidden(unavailable, !reason);
  if (reason) setText(unavailable, t('gamepad.unavailable', { reason: gamepadReasonText(reason) }));
  const failed = box.querySelector('.gamepad-error');
  setHidden(failed, !error);
  if (error) setText(failed, t('gamepad.error', { error: gamepadReasonText(error) }));
  const fallback = box.querySelector('.gamepad-fallback');
  setHidden(fallback, !(system && system.fallback === true));
  setText(fallback, t('gamepad.fallback'));
}

function choiceGroup(member, value, onChange) {
  const group = el('fieldset', 'gamepad-choice');
  group.dataset.gamepad = member;
  group.append(el('legend', 'gamepad-legend', t(`gamepad.${member}`)));
  const name = nextId(`gamepad-${member}-`);
  for (const choice of GAMEPAD_CHOICES[member]) {
    const key = OPTION_KEYS[member][choice];
    const option = el('div', 'gamepad-option');
    const label = el('label', 'toggle');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = name;
    input.value = choice;
    input.checked = choice === value;
    const hint = el('p', 'muted gamepad-hint', t(`gamepad.${key}Hint`));
    hint.id = nextId('gamepadHint');
    input.setAttribute('aria-describedby', hint.id);
    input.addEventListener('change', () => {
      if (input.checked) onChange(choice);
    });
    label.append(input, el('span', '', t(`gamepad.${key}`)));
    option.append(label, hint);
    group.append(option);
  }
  return group;
}

export function buildGamepadCard() {
  const box = card('gamepad-output');
  box.id = 'gamepadOutput';
  const settings = readGamepad();
  box.append(el('h4', 'gamepad-title', t('gamepad.title', { name: store.draft.profiles.active })));
  const details = [];
  // Layout and face buttons mean nothing while the profile sends no gamepad.
  const showApplicable = (output) => {
    for (const group of details) group.disabled = output === 'keyboardMouse';
  };
  box.append(choiceGroup('output', settings.output, (output) => {
    marked(patchGamepad({ output }));
    showApplicable(output);
  }));
  // Beside the choice: why the choice of a gamepad would not take effect now.
  for (const className of ['gamepad-unavailable', 'gamepad-error', 'gamepad-fallback']) {
    const note = el('p', `output-warning ${className}`);
    note.setAttribute('role', 'status');
    box.append(note);
  }
  for (const member of ['layout', 'faceButtons']) {
    const group = choiceGroup(member, settings[member], (choice) => marked(patchGamepad({ [member]: choice })));
    details.push(group);
    box.append(group);
  }
  showApplicable(settings.output);
  renderGamepadStatus(box);
  followWhileShown(box, ['system'], () => renderGamepadStatus(box));
  return box;
}
