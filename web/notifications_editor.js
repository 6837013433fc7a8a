// Which desktop notifications the program shows, the battery level that counts as low, and why
// none reach the desktop when the program says so.
import { BATTERY_LOW_LIMITS, NOTIFICATION_KINDS, patchNotifications, readNotifications } from './draft.js';
import { el, nextId, setHidden, setText } from './dom.js';
import { card, checkbox, editorRow, followWhileShown, marked, numberField } from './editor_parts.js';
import { store } from './store.js';
import { t } from './translate.js';
import { isPlainObject } from './values.js';

const KIND_KEYS = {
  profile: 'notifications.profile',
  connection: 'notifications.connection',
  battery: 'notifications.battery',
  pairing: 'notifications.pairing',
};

// The program's fixed wording is translated; anything else stays as the program wrote it.
const REASONS = [
  [/^There is no session bus, so no notification can be shown$/, 'notifications.noSessionBus'],
  [/^No notification server answers on the session bus \((.*)\)$/, 'notifications.noServer'],
  [/^This build shows no notifications on Windows$/, 'notifications.windows'],
  [/^This build shows no notifications$/, 'notifications.unsupported'],
];

function reasonText(reason) {
  const cause = reason.trim().replace(/\.$/, '');
  for (const [pattern, key] of REASONS) {
    const match = pattern.exec(cause);
    if (match) return t(key, { detail: match[1] });
  }
  return cause || t('notifications.noReason');
}

// Why notifications do not reach the desktop, or null when they do (or the program does not say).
function notificationProblem() {
  const system = isPlainObject(store.system) ? store.system.notifications : null;
  if (!isPlainObject(system) || system.available !== false) return null;
  return reasonText(String(system.reason || ''));
}

// The system document may arrive, or change, while the editor is open.
function renderProblem(box, warning) {
  const problem = notificationProblem();
  setHidden(warning, problem === null);
  if (problem === null) {
    box.removeAttribute('aria-describedby');
    return;
  }
  setText(warning, t('notifications.unavailable', { reason: problem }));
  box.setAttribute('aria-describedby', warning.id);
}

export function buildNotificationsCard() {
  const box = card('notifications-editor');
  box.id = 'notificationsEditor';
  const settings = readNotifications();
  const title = el('h4', 'notifications-title', t('notifications.heading'));
  title.id = nextId('notificationsTitle');
  box.setAttribute('role', 'group');
  box.setAttribute('aria-labelledby', title.id);
  const warning = el('p', 'output-warning notifications-unavailable');
  warning.id = nextId('notificationsUnavailable');
  warning.setAttribute('role', 'status');

  const grid = el('div', 'toggle-grid');
  const threshold = numberField(settings.batteryLowPercent, BATTERY_LOW_LIMITS, t('notifications.batteryLowPercent'),
    (batteryLowPercent) => marked(patchNotifications({ batteryLowPercent })));
  threshold.dataset.member = 'batteryLowPercent';
  // The threshold only decides when a battery notification is shown.
  threshold.disabled = !settings.battery;
  for (const kind of NOTIFICATION_KINDS) {
    const toggle = checkbox(t(KIND_KEYS[kind]), settings[kind]);
    toggle.input.dataset.member = kind;
    toggle.input.addEventListener('change', () => {
      marked(patchNotifications({ [kind]: toggle.input.checked }));
      if (kind === 'battery') threshold.disabled = !toggle.input.checked;
    });
    grid.append(toggle.label);
  }

  box.append(title, warning, grid, editorRow(t('notifications.batteryLowPercent'), threshold));
  renderProblem(box, warning);
  followWhileShown(box, ['system'], () => renderProblem(box, warning));
  return box;
}
