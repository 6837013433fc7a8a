// Switching profiles: by hand through the server (after saving or dropping unsaved edits),
// following the server when it switches on its own, and whether automatic switching can work in
// this session.
import { answerError, api } from './api.js';
import { saveAndApplyDraft } from './config_io.js';
import { adoptConfig, hasUnsavedEdits } from './draft.js';
import { reportFailure, showToast } from './feedback.js';
import { refreshState } from './poll.js';
import { profileState } from './profiles.js';
import { choose, store, update } from './store.js';
import { t } from './translate.js';
import { isPlainObject } from './values.js';

const link = {
  reloading: false,  // the configuration is being fetched again after the server switched
  lastLive: null,  // the profile in use at the last poll
};

// A poll that sees the switch while this runs leaves the reload to it.
async function reloadConfig() {
  link.reloading = true;
  try {
    adoptConfig(await api('/api/config'), { baseLayer: true });
  } finally {
    link.reloading = false;
  }
}

async function switchProfile(name) {
  let answer = null;
  try {
    answer = await api('/api/profile', { method: 'POST', body: { name } });
  } catch (err) {
    answer = null;
  }
  const refused = answerError(answer);
  if (refused) {
    showToast(t('profiles.switchFailed', { detail: refused }), { error: true });
    return;
  }
  try {
    await reloadConfig();
  } catch (err) {
    reportFailure('reloading the configuration', err);
  }
  showToast(t('profiles.switched', { name: typeof answer.active === 'string' ? answer.active : name }));
  await refreshState();
}

// The server switches from the configuration it holds: edits not saved yet would be lost, so the
// page asks first (store.switchPrompt).
export async function requestProfileSwitch(name) {
  if (!store.draft || name === profileState().active) return;
  if (!hasUnsavedEdits()) {
    await switchProfile(name);
    return;
  }
  choose('switchPrompt', name);
}

// choice: 'save', 'discard' or 'cancel'.
export async function answerSwitchPrompt(choice) {
  const name = store.switchPrompt;
  update({ switchPrompt: null });
  if (!name || choice === 'cancel') return;
  if (choice === 'save' && (await saveAndApplyDraft()) !== 'saved') return;
  await switchProfile(name);
}

// The profile and layer in use, from the state.
export function liveProfile() {
  const profile = store.state && isPlainObject(store.state.profile) ? store.state.profile : null;
  return profile ? { active: String(profile.active || ''), layer: String(profile.layer || '') } : null;
}

export function editedProfile() {
  return store.saved && isPlainObject(store.saved.profiles) ? String(store.saved.profiles.active || '') : '';
}

// A profile the server switched to on its own (a profile action, a window rule) is loaded when
// nothing would be lost. Only a change the polls saw counts: straight after a save the last state
// may still name the profile from before it.
export function followServerProfile() {
  if (!store.state) return;
  const live = liveProfile();
  const previous = link.lastLive;
  link.lastLive = live ? live.active : null;
  if (!live || !live.active || previous === null || live.active === previous) return;
  if (live.active === editedProfile() || hasUnsavedEdits() || link.reloading) return;
  reloadConfig().catch((err) => reportFailure('reloading the configuration', err));
}

// The program's reason is a sentence ending in its advice, which the page's own sentence gives:
// the fixed wording of the causes is translated, anything else stays as the program wrote it.
const FOCUS_ADVICE = /;\s*profiles switch by hand or from the controller\.?$/;
const FOCUS_REASONS = [
  [/^There is no X display \(DISPLAY is not set\), so the focused window is unknown$/, 'focus.noDisplay'],
  [/^This Wayland session does not tell which window has the focus$/, 'focus.wayland'],
  [/^X display (.+) cannot be opened, so the focused window is unknown$/, 'focus.cannotOpen'],
  [/^Lost the connection to X display (.+)$/, 'focus.lost'],
  [/^No wake-up descriptor for the focus watcher$/, 'focus.noWake'],
  [/^This build cannot tell which window has the focus$/, 'focus.unsupported'],
  [/^The Wayland compositor \((.+)\) cannot be reached, so the focused window is unknown$/, 'focus.compositorGone'],
  [/^The Wayland compositor \((.+)\) does not answer, so the focused window is unknown$/, 'focus.compositorSilent'],
  [/^This Wayland compositor does not tell which window has the focus \(it offers no wlr foreign-toplevel manager\)$/,
    'focus.noToplevels'],
  [/^Lost the connection to the Wayland compositor \((.+)\)$/, 'focus.compositorLost'],
  [/^The Wayland compositor stopped listing its windows$/, 'focus.compositorFinished'],
  [/^Waiting for KWin on the session bus to tell which window has the focus$/, 'focus.kwinWaiting'],
  [/^There is no session bus, so (.+) cannot tell which window has the focus$/, 'focus.noSessionBus'],
  [/^Lost the connection to the session bus$/, 'focus.sessionBusLost'],
  [/^Waiting for GNOME Shell on the session bus to tell which window has the focus$/, 'focus.gnomeWaiting'],
  [/^The GNOME Shell extension "Joy-Con 2 Mapper focus" is not enabled: enable it in Extensions \(gnome-extensions enable (.+)\)$/,
    'focus.gnomeDisabled'],
  [/^GNOME Shell (.+) has not loaded the extension "Joy-Con 2 Mapper focus" \((.+)\): on Wayland, log out and in once after installing the program, then enable it in Extensions$/,
    'focus.gnomeNotLoaded'],
  [/^GNOME Shell (.+) could not run the extension "Joy-Con 2 Mapper focus" \((.+)\): Extensions shows why$/,
    'focus.gnomeFailed'],
  // Followed, with a limit.
  [/^This Wayland session shows only the windows of X11 programs \(XWayland\): while a Wayland program has the focus, the last X11 window counts$/,
    'focus.onlyX11'],
  [/^The compositor lists its windows but has not marked any of them as focused: profiles follow no window until it does$/,
    'focus.noneActive'],
];

function focusReasonText(reason) {
  const cause = reason.trim().replace(FOCUS_ADVICE, '').replace(/\.$/, '');
  for (const [pattern, key] of FOCUS_REASONS) {
    const match = pattern.exec(cause);
    if (match) return t(key, { display: match[1], name: match[1], version: match[1], uuid: match[2] || match[1] });
  }
  return cause || t('profiles.focusNoReason');
}

function systemFocus() {
  return isPlainObject(store.system) && isPlainObject(store.system.focus) ? store.system.focus : null;
}

// A limit of the focus as this session follows it (windows it cannot see), or null.
export function focusLimit() {
  const focus = systemFocus();
  if (!focus || focus.available !== true || !String(focus.reason || '').trim()) return null;
  return focusReasonText(String(focus.reason));
}

// Why windows cannot switch profiles in this session, or null when they can.
export function focusProblem() {
  const focus = systemFocus();
  if (!focus || focus.available !== false) return null;
  return focusReasonText(String(focus.reason || ''));
}
