// The profile bar: every profile with the active one marked, the prompt about unsaved edits before
// a switch, the profile and layer in use from the state, and whether automatic switching can work
// in this session.
import { $, el, setText } from './dom.js';
import { hasUnsavedEdits } from './draft.js';
import { guarded } from './feedback.js';
import {
  answerSwitchPrompt, editedProfile, focusLimit, focusProblem, liveProfile, requestProfileSwitch,
} from './profile_switch.js';
import { profileState } from './profiles.js';
import { store, subscribe } from './store.js';
import { t } from './translate.js';

function renderProfileList() {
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
}

function focusProfileChoice(name) {
  const choice = Array.from($('profileList').children).find((node) => node.dataset.profile === name);
  if (choice) choice.focus();
}

function renderSwitchPrompt() {
  const name = store.switchPrompt;
  $('profileSwitchPrompt').hidden = !name;
  if (!name) return;
  setText($('profileSwitchText'), t('profiles.unsavedBeforeSwitch', { name }));
  $('profileSaveSwitchBtn').focus();
}

// The state: the profile and layer in use, and a notice while the program has another profile
// in force than the one this page edits with edits unsaved.
function renderProfileLive() {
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

function renderFocusNote() {
  const node = $('focusNote');
  const reason = focusProblem();
  const limit = reason === null ? focusLimit() : null;
  node.hidden = reason === null && limit === null;
  if (reason !== null) setText(node, t('profiles.focusUnavailable', { reason }));
  else if (limit !== null) setText(node, t('profiles.focusLimited', { reason: limit }));
}

export function mountProfileBar() {
  $('profileList').addEventListener('click', guarded('profile switch', async (event) => {
    const choice = event.target instanceof Element ? event.target.closest('[data-profile]') : null;
    if (choice) await requestProfileSwitch(choice.dataset.profile);
  }));
  for (const [id, choice] of [['profileSaveSwitchBtn', 'save'], ['profileDiscardSwitchBtn', 'discard']]) {
    $(id).addEventListener('click', guarded('profile switch', () => answerSwitchPrompt(choice)));
  }
  // Cancelling hands the focus back to the profile that was asked for.
  $('profileCancelSwitchBtn').addEventListener('click', guarded('profile switch', async () => {
    const name = store.switchPrompt;
    await answerSwitchPrompt('cancel');
    if (name) focusProfileChoice(name);
  }));
  subscribe(['draft', 'profiles', 'language'], renderProfileList);
  subscribe(['draft', 'profiles', 'state', 'language'], renderProfileLive);
  subscribe(['system', 'language'], renderFocusNote);
  subscribe(['switchPrompt'], renderSwitchPrompt);
}
