// The editor of the profiles: automatic switching and the fallback, the active profile's output,
// and each profile's name and window rules.
import { LIMITS } from './bindings.js';
import { el } from './dom.js';
import { enhanceSelectElement } from './dropdown.js';
import { card, checkbox, chipRow, editorRow, marked } from './editor_parts.js';
import { showToast } from './feedback.js';
import { buildGamepadCard } from './gamepad_editor.js';
import { focusLimit, focusProblem } from './profile_switch.js';
import {
  RULE_MEMBERS, addProfile, addRule, deleteProfile, duplicateProfile, freeProfileName, patchRule, profileList, profileState,
  removeRule, renameProfile, setAutoSwitch, setFallback,
} from './profiles.js';
import { store, touch } from './store.js';
import { t } from './translate.js';

// The editor is built again, so the focus goes to the control that stands where the used one stood.
function profilesChanged(focusSelector) {
  touch('profiles');
  focusOn(focusSelector);
}

function focusOn(selector) {
  const target = selector ? document.querySelector(selector) : null;
  if (target) target.focus();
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
    const draft = store.draft;
    if (!deleteProfile(index)) return;
    // Deleting the active profile brings in its neighbour's draft, which has been drawn already.
    if (store.draft === draft) profilesChanged('#newProfileName');
    else focusOn('#newProfileName');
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
  const limit = reason === null ? focusLimit() : null;
  if (reason !== null) general.append(el('p', 'output-warning profile-focus-warning', t('profiles.focusUnavailable', { reason })));
  else if (limit !== null) general.append(el('p', 'muted profile-focus-warning', t('profiles.focusLimited', { reason: limit })));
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
