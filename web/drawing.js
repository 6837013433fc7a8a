// The two controllers drawn in the mapping card, each control a hotspot that shows its action.
import { CUSTOM_PREFIX, DIRECTIONS, HOTSPOTS, findHotspot } from './controls.js';
import { STICK_SOURCES, actionIdOf, actionKind, actionOptions, hasTriggers, layers, readSource } from './bindings.js';
import { describeBinding } from './binding_words.js';
import { $, el } from './dom.js';
import { readGyro, readMouse } from './draft.js';
import { openEditor, store, subscribe } from './store.js';
import { t } from './translate.js';

const STAGE_WIDTH = 472;

function updateControllerScale() {
  const stage = document.querySelector('.joy-stage');
  const width = stage && stage.clientWidth > 0 ? stage.clientWidth : window.innerWidth - 48;
  const scale = Math.min(0.85, Math.max(0.5, width / STAGE_WIDTH));
  document.documentElement.style.setProperty('--joy-scale', String(scale));
}

function buildController(side) {
  const joycon = el('div', `joycon ${side}`);
  const shell = el('div', 'shell');
  shell.setAttribute('aria-hidden', 'true');
  const part = (className, text) => shell.append(el('div', className, text));
  part('color-rail');
  part('sl-sr-btn sl');
  part('sl-sr-btn sr');
  part('optical-sensor');
  part('btn-lr-arc');
  part('btn-zlzr-outer');
  part('stick-base');
  part('stick-top');
  if (side === 'left') {
    part('btn-minus', '-');
    part('btn-face btn-up', '▲');
    part('btn-face btn-left', '◀');
    part('btn-face btn-right', '▶');
    part('btn-face btn-down', '▼');
    part('btn-capture');
  } else {
    part('btn-plus', '+');
    part('btn-face btn-x', 'X');
    part('btn-face btn-y', 'Y');
    part('btn-face btn-a', 'A');
    part('btn-face btn-b', 'B');
    part('btn-home', '⌂');
    part('btn-c', 'C');
  }
  joycon.append(shell);
  for (const spot of HOTSPOTS) {
    if (spot.side === side) joycon.append(buildHotspot(spot));
  }
  return joycon;
}

function buildHotspot(spot) {
  const button = el('button', 'hotspot');
  button.type = 'button';
  button.dataset.id = spot.id;
  const label = t(spot.labelKey);
  button.title = label;
  if (spot.cls) {
    button.classList.add(spot.cls);
  } else {
    button.classList.add(`shape-${spot.shape}`);
    button.style.left = `${spot.x}px`;
    button.style.top = `${spot.y}px`;
    button.style.width = `${spot.w}px`;
    button.style.height = `${spot.h}px`;
  }
  if (spot.type === 'stick') button.classList.add('hotspot-stick');
  if (spot.type === 'mouse') {
    button.classList.add('hotspot-mouse');
    button.append(el('span', 'mouse-icon'));
  }
  if (spot.id === store.selectedId) button.classList.add('active');
  fillHotspotBadges(button, spot);
  return button;
}

// Badges: every hotspot's current action at a glance.

const BADGE_MOUSE_KEYS = {
  mouse_left: 'hotspotBadge.mouseLeft',
  mouse_right: 'hotspotBadge.mouseRight',
  mouse_middle: 'hotspotBadge.mouseMiddle',
  mouse_wheel_up: 'hotspotBadge.wheelUp',
  mouse_wheel_down: 'hotspotBadge.wheelDown',
};
const BADGE_GYRO_KEYS = { gyro_hold: 'hotspotBadge.gyroHold', gyro_toggle: 'hotspotBadge.gyroToggle' };
// Key names as keyboards print them; Space and Enter are words and are translated.
const BADGE_KEY_TEXTS = {
  ESC: 'Esc', ESCAPE: 'Esc', TAB: 'Tab', CTRL: 'Ctrl', CONTROL: 'Ctrl', SHIFT: 'Shift', ALT: 'Alt',
  UP: '↑', DOWN: '↓', LEFT: '←', RIGHT: '→',
};
const BADGE_KEY_WORDS = { SPACE: 'hotspotBadge.space', ENTER: 'hotspotBadge.enter' };

function shortKeyName(name) {
  const upper = name.toUpperCase();
  if (BADGE_KEY_WORDS[upper]) return t(BADGE_KEY_WORDS[upper]);
  return BADGE_KEY_TEXTS[upper] || upper;
}

// The badge text of an action id: "—" for none (and for a custom key without a name, which
// does nothing either), a key as printed on a keyboard, a mouse button or wheel direction.
function shortAction(action) {
  if (typeof action !== 'string' || action === '' || action === 'none' || action === 'key_custom') return '—';
  if (BADGE_MOUSE_KEYS[action]) return t(BADGE_MOUSE_KEYS[action]);
  if (BADGE_GYRO_KEYS[action]) return t(BADGE_GYRO_KEYS[action]);
  if (action.startsWith(CUSTOM_PREFIX)) {
    const name = action.slice(CUSTOM_PREFIX.length);
    return name ? shortKeyName(name) : '—';
  }
  if (action.startsWith('key_')) return shortKeyName(action.slice(4));
  return action;
}

// The badge text of any ACTION: a combination joins its keys; turbo and toggle add a mark.
function shortRichAction(action) {
  const kind = actionKind(action);
  if (kind === 'macro') return t('hotspotBadge.macro');
  if (kind === 'layer') return `[${action.layer}]`;
  if (kind === 'profile') {
    if (typeof action.profile === 'string') return action.profile;
    return action.profileStep === 'previous' ? '◂P' : 'P▸';
  }
  const text = kind === 'combo' ? action.combo.map(shortAction).join('+') : shortAction(actionIdOf(action));
  const { turbo, toggle } = actionOptions(action);
  return `${text}${turbo > 0 ? '⟳' : ''}${toggle ? '⇅' : ''}`;
}

function editedLayer() {
  return store.editLayer >= 0 && store.editLayer < layers().length ? store.editLayer : -1;
}

// A source's badge on the layer shown: its text, whether it does nothing, whether it falls
// through to the base, and its words. A mark after the text tells of a hold or double-tap action.
function sourceBadge(side, source) {
  const layer = editedLayer();
  const { binding, named } = readSource(side, source, layer);
  const main = shortRichAction(binding.press);
  const base = layer >= 0 && !named;
  const spoken = describeBinding(binding);
  return {
    text: hasTriggers(binding) ? `${main}•` : main,
    none: main === '—' && !hasTriggers(binding),
    base,
    spoken: base ? t('layers.fromBaseSpoken', { action: spoken }) : spoken,
  };
}

// [slot, short text, whether it stands for no action] per badge, and the spoken description.
function hotspotBadges(spot) {
  if (spot.type === 'mouse') {
    const on = readMouse(spot.side).enabled === true;
    const text = t(on ? 'hotspotBadge.mouseOn' : 'hotspotBadge.mouseOff');
    const gyro = t(readGyro(spot.side).enabled === true ? 'hotspotBadge.mouseOn' : 'hotspotBadge.mouseOff');
    return {
      badges: [['main', text, !on]],
      description: `${t('mouseEditor.enableMapping')}: ${text}, ${t('gyroEditor.enable')}: ${gyro}`,
    };
  }
  if (spot.type === 'stick') {
    const pressId = spot.side === 'left' ? 'L3' : 'R3';
    const press = sourceBadge(spot.side, pressId);
    const badges = [];
    const spoken = [];
    for (const d of DIRECTIONS) {
      const badge = sourceBadge(spot.side, STICK_SOURCES[d.member]);
      badges.push([d.member, badge.text, badge.none, badge.base]);
      spoken.push(`${t(d.labelKey)}: ${badge.spoken}`);
    }
    // The press shows in the middle only when it does something; the directions fill the rest.
    if (!press.none) badges.push(['press', press.text, false, press.base]);
    spoken.push(`${t('stickEditor.stickPress', { id: pressId })}: ${press.spoken}`);
    return { badges, description: spoken.join(', ') };
  }
  const badge = sourceBadge(spot.side, spot.runtimeId);
  return { badges: [['main', badge.text, badge.none, badge.base]], description: badge.spoken };
}

// The name holds the badges as shown, so that what is seen is what is spoken (and what speech
// control answers to); the description gives the actions in full words.
function fillHotspotBadges(button, spot) {
  for (const old of button.querySelectorAll('.hotspot-badge, .hotspot-action')) old.remove();
  const { badges, description } = hotspotBadges(spot);
  for (const [slot, text, none, base] of badges) {
    const classes = `hotspot-badge hotspot-badge--${slot}${none ? ' hotspot-badge--none' : ''}${base ? ' hotspot-badge--base' : ''}`;
    const badge = el('span', classes, text);
    badge.setAttribute('aria-hidden', 'true');
    badge.dataset.slot = slot;
    button.append(badge);
  }
  button.setAttribute('aria-label', `${t(spot.labelKey)}: ${badges.map(([, text]) => text).join(' ')}`);
  const spoken = el('span', 'hotspot-action', description);
  spoken.id = `hotspotAction-${spot.id}`;
  spoken.hidden = true;
  button.append(spoken);
  button.setAttribute('aria-describedby', spoken.id);
}

// A value edited in place leaves the drawing standing: only the badges are filled again.
function refreshHotspotBadges() {
  for (const button of document.querySelectorAll('#interactiveMapper .hotspot')) {
    const spot = findHotspot(button.dataset.id);
    if (spot) fillHotspotBadges(button, spot);
  }
}

function renderInteractiveMapper() {
  if (!store.draft || !store.defaults) return;
  const container = $('interactiveMapper');
  // A hotspot chosen from the keyboard is built again: the focus goes to its new self.
  const focused = container.contains(document.activeElement) ? document.activeElement.dataset.id : null;
  container.textContent = '';
  const stage = el('div', 'joy-stage');
  const row = el('div', 'joy-row');
  row.append(buildController('left'), buildController('right'));
  stage.append(row);
  container.append(stage);
  updateControllerScale();
  if (focused) {
    const again = container.querySelector(`.hotspot[data-id="${focused}"]`);
    if (again) again.focus({ preventScroll: true });
  }
}

export function mountDrawing() {
  updateControllerScale();
  window.addEventListener('resize', updateControllerScale);
  // One listener for every hotspot, as the drawing is built again often.
  $('interactiveMapper').addEventListener('click', (event) => {
    const hotspot = event.target instanceof Element ? event.target.closest('.hotspot') : null;
    if (hotspot) openEditor(hotspot.dataset.id);
  });
  subscribe(['draft', 'layers', 'editLayer', 'selectedId', 'language'], renderInteractiveMapper);
  subscribe(['edit'], refreshHotspotBadges);
}
