// The profile bar: every profile with the active one marked, switching through the server (after
// saving or dropping unsaved edits), the profile and layer in use from the state, and whether
// automatic switching can work in this session; and the editor of the profiles themselves, with
// the active profile's output.
import { answerError, api } from './api.js';
import { saveAndApplyDraft } from './config_io.js';
import { $, el, setText } from './dom.js';
import { adoptConfig, hasUnsavedEdits } from './draft.js';
import { enhanceSelectElement } from './dropdown.js';
import { card, checkbox, chipRow, editorRow, marked } from './editor_parts.js';
import { renderEditor, showNewDraft } from './editor_frame.js';
import { reportFailure, showToast } from './feedback.js';
import { buildGamepadCard } from './gamepad_editor.js';
import { renderInteractiveMapper } from './drawing.js';
import { renderLayerBar } from './layer_bar.js';
import { refreshState } from './poll.js';
import {
  RULE_MEMBERS, addProfile, addRule, deleteProfile, duplicateProfile, freeProfileName, patchRule, profileList, profileState,
  removeRule, renameProfile, setAutoSwitch, setFallback,
} from './profiles.js';
import { LIMITS } from './bindings.js';
import { store } from './store.js';
import { t } from './translate.js';
import { isPlainObject } from './values.js';

const link = {
  pending: null,  // the profile a switch waits to go to while the page asks about unsaved edits
  reloading: false,  // the configuration is being fetched again after the server switched
  lastLive: null,  // the profile in use at the last poll
};

export function renderProfileBar() {
  const list = $('profileList');
  if (!list || !store.draft) return;
  const state = profileState();
  const focused = list.contains(document.activeElement) ? document.activeElement.dataset.profile : null;
  list.textContent = '';
  for (const entry of state.list) {
    const node = el('button', 'profile-choice', entry.name);
    node.type = 'button';
    node.dataset.profile = entry.name;
    if (entry.name === state.active) {
      node.classList.add('profile-choice--active');
      node.setAttribute('aria-current', 'true');
    }
    list.append(node);
  }
  if (focused !== null) {
    const again = Array.from(list.children).find((node) => node.dataset.profile === focused);
    if (again) again.focus({ preventScroll: true });
  }
  renderProfileLive();
  renderFocusNote();
}

// Switching.

// A poll that sees the switch while this runs leaves the reload to it.
async function reloadConfig() {
  link.reloading = true;
  try {
    adoptConfig(await api('/api/config'));
    store.editLayer = -1;
    showNewDraft();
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
// page asks first.
export async function requestProfileSwitch(name) {
  if (!store.draft || name === profileState().active) return;
  if (!hasUnsavedEdits()) {
    await switchProfile(name);
    return;
  }
  link.pending = name;
  setText($('profileSwitchText'), t('profiles.unsavedBeforeSwitch', { name }));
  $('profileSwitchPrompt').hidden = false;
  $('profileSaveSwitchBtn').focus();
}

export async function answerSwitchPrompt(choice) {
  const name = link.pending;
  link.pending = null;
  $('profileSwitchPrompt').hidden = true;
  if (!name) return;
  if (choice === 'cancel') {
    const back = Array.from($('profileList').children).find((node) => node.dataset.profile === name);
    if (back) back.focus();
    return;
  }
  if (choice === 'save' && (await saveAndApplyDraft()) !== 'saved') return;
  await switchProfile(name);
}

// The state: the profile and layer in use, and a notice while the program has another profile
// in force than the one this page edits with edits unsaved.
export function renderProfileLive() {
  const node = $('profileLive');
  const notice = $('profileNotice');
  const live = liveProfile();
  node.hidden = !live;
  if (!live) {
    notice.hidden = true;
    return;
  }
  setText(node, t('profiles.live', { profile: live.active, layer: live.layer || t('profiles.noLayer') }));
  const edited = editedProfile();
  notice.hidden = !(live.active && edited && live.active !== edited && hasUnsavedEdits());
  if (!notice.hidden) setText(notice, t('profiles.serverSwitched', { name: live.active, draft: edited }));
}

function liveProfile() {
  const profile = store.state && isPlainObject(store.state.profile) ? store.state.profile : null;
  return profile ? { active: String(profile.active || ''), layer: String(profile.layer || '') } : null;
}

function editedProfile() {
  return store.saved && isPlainObject(store.saved.profiles) ? String(store.saved.profiles.active || '') : '';
}

// A profile the server switched to on its own (a profile action, a window rule) is loaded when
// nothing would be lost. Only a change the polls saw counts: straight after a save the last state
// may still name the profile from before it.
export function followServerProfile() {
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
];

function focusReasonText(reason) {
  const cause = reason.trim().replace(FOCUS_ADVICE, '').replace(/\.$/, '');
  for (const [pattern, key] of FOCUS_REASONS) {
    const match = pattern.exec(cause);
    if (match) return t(key, { display: match[1] });
  }
  return cause || t('profiles.focusNoReason');
}

function focusProblem() {
  const focus = isPlainObject(store.system) && isPlainObject(store.system.focus) ? store.system.focus : null;
  if (!focus || focus.available !== false) return null;
  return focusReasonText(String(focus.reason || ''));
}

export function renderFocusNote() {
  const node = $('focusNote');
  const reason = focusProblem();
  node.hidden = reason === null;
  if (reason !== null) setText(node, t('profiles.focusUnavailable', { reason }));
}

// The editor of the profiles.

function profilesChanged(focusSelector) {
  marked(true);
  renderProfileBar();
  renderEditor();
  if (focusSelector) {
    const target = document.querySelector(focusSelector);
    if (target) target.focus();
  }
}

function textInput(value, label, maxLength) {
  const input = document.createElement('input');
  input.type = 'text';
  input.value = value;
  if (maxLength) input.maxLength = maxLength;
  input.setAttribute('aria-label', label);
  return input;
}

function smallButton(className, text, label, onClick) {
  const node = el('button', className, text);
  node.type = 'button';
  if (label) node.setAttribute('aria-label', label);
  node.addEventListener('click', onClick);
  return node;
}

function ruleRow(entry, index, rule, ruleIndex) {
  const row = el('li', 'profile-rule');
  const n = ruleIndex + 1;
  for (const member of RULE_MEMBERS) {
    const field = el('label', 'profile-rule-field');
    const input = textInput(String(rule[member] || ''), t(`profiles.rule.${member}Of`, { n, name: entry.name }));
    input.dataset.rule = `${index}:${ruleIndex}:${member}`;
    input.placeholder = t(`profiles.rule.${member}Placeholder`);
    input.addEventListener('change', () => marked(patchRule(index, ruleIndex, member, input.value.trim())));
    field.append(el('span', 'profile-rule-label', t(`profiles.rule.${member}`)), input);
    row.append(field);
  }
  row.append(smallButton('btn-secondary', t('profiles.removeRule'), t('profiles.removeRuleOf', { n, name: entry.name }), () => {
    removeRule(index, ruleIndex);
    profilesChanged(`[data-add-rule="${index}"]`);
  }));
  return row;
}

function profileCard(entry, index) {
  const state = profileState();
  const box = card('profile-card');
  box.dataset.profileCard = entry.name;
  const active = entry.name === state.active;
  const head = el('div', 'profile-card-head');
  const title = el('h4', 'profile-card-title', entry.name);
  head.append(title);
  if (active) head.append(chipRow([t('profiles.activeChip')]));
  box.append(head);

  const name = textInput(entry.name, t('profiles.nameOf', { name: entry.name }), LIMITS.profileName);
  name.dataset.profileName = String(index);
  name.addEventListener('change', () => {
    const wanted = name.value.trim();
    const problem = renameProfile(index, wanted);
    if (problem) {
      showToast(t(problem, { name: wanted }), { error: true });
      name.value = entry.name;
      return;
    }
    profilesChanged(`[data-profile-name="${index}"]`);
  });
  const nameField = el('label', 'profile-name-field');
  nameField.append(el('span', 'editor-row-label', t('profiles.name')), name);
  box.append(nameField);

  const tools = el('div', 'profile-tools');
  tools.append(smallButton('btn-secondary', t('profiles.duplicate'), t('profiles.duplicateOf', { name: entry.name }), () => {
    const problem = duplicateProfile(index, freeProfileName(t('profiles.copyName', { name: entry.name })));
    if (problem) showToast(t(problem, { name: entry.name }), { error: true });
    else profilesChanged(`[data-profile-name="${index + 1}"]`);
  }));
  const remove = smallButton('btn-secondary', t('profiles.delete'), t('profiles.deleteOf', { name: entry.name }), () => {
    if (!deleteProfile(index)) return;
    if (active) {
      store.editLayer = -1;
      renderLayerBar();
      renderInteractiveMapper();
    }
    profilesChanged('#newProfileName');
  });
  // The last profile stays: there is always one in force.
  remove.disabled = state.list.length <= 1;
  tools.append(remove);
  box.append(tools);

  box.append(el('h5', 'profile-rules-heading', t('profiles.rules')));
  const rules = el('ul', 'plain-list profile-rules');
  entry.rules.forEach((rule, ruleIndex) => rules.append(ruleRow(entry, index, rule, ruleIndex)));
  if (!entry.rules.length) rules.append(el('li', 'muted', t('profiles.noRules')));
  box.append(rules);
  const addRuleButton = smallButton('btn-secondary', t('profiles.addRule'), t('profiles.addRuleOf', { name: entry.name }), () => {
    addRule(index);
    profilesChanged(`[data-rule="${index}:${entry.rules.length - 1}:windowClass"]`);
  });
  addRuleButton.dataset.addRule = String(index);
  box.append(addRuleButton);
  return box;
}

export function buildProfileEditor() {
  const state = profileState();
  const general = card('profile-general');
  const reason = focusProblem();
  if (reason !== null) general.append(el('p', 'output-warning profile-focus-warning', t('profiles.focusUnavailable', { reason })));
  const auto = checkbox(t('profiles.autoSwitch'), state.autoSwitch === true);
  auto.input.id = 'profileAutoSwitch';
  auto.input.addEventListener('change', () => marked(setAutoSwitch(auto.input.checked)));
  general.append(auto.label, el('p', 'muted profile-hint', t('profiles.rulesHint')));
  const fallback = el('select');
  fallback.id = 'profileFallback';
  for (const [value, text] of [['', t('profiles.fallbackNone')], ...profileList().map((entry) => [entry.name, entry.name])]) {
    const option = el('option', '', text);
    option.value = value;
    fallback.append(option);
  }
  fallback.value = profileList().some((entry) => entry.name === state.fallback) ? state.fallback : '';
  fallback.addEventListener('change', () => marked(setFallback(fallback.value)));
  const holder = el('span', 'profile-fallback');
  holder.append(fallback);
  enhanceSelectElement(fallback);
  general.append(editorRow(t('profiles.fallback'), holder));

  const add = card('profile-add');
  const name = textInput('', t('profiles.newName'), LIMITS.profileName);
  name.id = 'newProfileName';
  name.placeholder = t('profiles.newPlaceholder');
  const submit = () => {
    const wanted = name.value.trim() || freeProfileName(t('profiles.newDefault'));
    const problem = addProfile(wanted);
    if (problem) {
      showToast(t(problem, { name: wanted }), { error: true });
      return;
    }
    profilesChanged(`[data-profile-name="${profileList().length - 1}"]`);
  };
  name.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') submit();
  });
  const addButton = smallButton('btn-secondary', t('profiles.add'), '', submit);
  addButton.id = 'addProfileBtn';
  add.append(el('p', 'muted', t('profiles.addHint')), name, addButton);

  return {
    kicker: t('profiles.kicker'),
    title: t('profiles.title'),
    nodes: [general, buildGamepadCard(), ...state.list.map((entry, index) => profileCard(entry, index)), add],
  };
}
