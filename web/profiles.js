// The profiles of the draft: names, rules, automatic switching and the fallback. The active
// profile's content is the draft's top level; the other profiles' content lives in their entries
// of profiles.list. No DOM here.
import { SIDES } from './controls.js';
import { PROFILE_MEMBERS, emptyBindings, profileContent, setDraft } from './draft.js';
import { dropProfileReferences, LIMITS, renameProfileReferences } from './bindings.js';
import { store } from './store.js';
import { isPlainObject } from './values.js';

export const RULE_MEMBERS = ['windowClass', 'title', 'executable'];

export function profileState() {
  const draft = store.draft;
  return draft && isPlainObject(draft.profiles) ? draft.profiles : { active: '', autoSwitch: false, fallback: '', list: [] };
}

export function profileList() { return profileState().list; }

// null when the name can be used, else the text key of what is wrong with it.
export function profileNameProblem(name, except = -1) {
  if (typeof name !== 'string' || !name || name.length > LIMITS.profileName) return 'profiles.nameInvalid';
  if (profileList().some((entry, index) => index !== except && entry.name === name)) return 'profiles.nameTaken';
  return null;
}

// A name not yet taken: the wish itself, else the wish with the lowest free number after it.
export function freeProfileName(wish) {
  const stem = wish.slice(0, LIMITS.profileName - 4);
  if (!profileNameProblem(wish)) return wish;
  for (let n = 2; ; n++) {
    const name = `${stem} ${n}`;
    if (!profileNameProblem(name)) return name;
  }
}

function defaultContent() {
  const defaults = store.defaults || {};
  const content = { bindings: emptyBindings() };
  for (const member of ['mapping', 'sticks', 'mouse', 'gamepad']) {
    if (isPlainObject(defaults[member])) content[member] = structuredClone(defaults[member]);
  }
  if (isPlainObject(defaults.gyro)) {
    content.gyro = {};
    for (const side of SIDES) if (isPlainObject(defaults.gyro[side])) content.gyro[side] = structuredClone(defaults.gyro[side]);
  }
  return content;
}

// The content of a profile as it stands in the draft (the active one's is the top level).
function contentOf(index) {
  const entry = profileList()[index];
  if (!entry) return null;
  if (entry.name === profileState().active) return profileContent(store.draft);
  const content = structuredClone(entry);
  delete content.name;
  delete content.rules;
  return content;
}

export function addProfile(name) {
  const problem = profileNameProblem(name);
  if (problem) return problem;
  profileList().push({ name, rules: [], ...defaultContent() });
  return null;
}

export function duplicateProfile(index, name) {
  const problem = profileNameProblem(name);
  if (problem) return problem;
  const source = profileList()[index];
  if (!source) return 'profiles.nameInvalid';
  profileList().splice(index + 1, 0, { name, rules: structuredClone(source.rules), ...contentOf(index) });
  return null;
}

export function renameProfile(index, name) {
  const state = profileState();
  const entry = state.list[index];
  if (!entry) return 'profiles.nameInvalid';
  const problem = profileNameProblem(name, index);
  if (problem) return problem;
  const old = entry.name;
  if (old === name) return null;
  renameProfileReferences(old, name);
  entry.name = name;
  if (state.active === old) state.active = name;
  if (state.fallback === old) state.fallback = name;
  return null;
}

// Never the last profile. Deleting the active one makes its neighbour active: that profile's
// content becomes the top level.
export function deleteProfile(index) {
  const state = profileState();
  if (state.list.length <= 1 || !state.list[index]) return false;
  const [gone] = state.list.splice(index, 1);
  dropProfileReferences(gone.name);
  if (state.fallback === gone.name) state.fallback = '';
  if (gone.name !== state.active) return true;
  const next = state.list[Math.min(index, state.list.length - 1)];
  const config = structuredClone(store.draft);
  for (const member of PROFILE_MEMBERS) {
    if (isPlainObject(next[member])) config[member] = structuredClone(next[member]);
    else delete config[member];
  }
  if (isPlainObject(config.gyro)) {
    for (const side of SIDES) {
      if (isPlainObject(next.gyro) && isPlainObject(next.gyro[side])) config.gyro[side] = structuredClone(next.gyro[side]);
      else delete config.gyro[side];
    }
  }
  config.profiles.active = next.name;
  setDraft(config, { baseLayer: true });
  return true;
}

export function addRule(index) {
  const entry = profileList()[index];
  if (!entry) return false;
  entry.rules.push({ windowClass: '', title: '', executable: '' });
  return true;
}

export function removeRule(index, ruleIndex) {
  const entry = profileList()[index];
  if (!entry || !entry.rules[ruleIndex]) return false;
  entry.rules.splice(ruleIndex, 1);
  return true;
}

export function patchRule(index, ruleIndex, member, value) {
  const entry = profileList()[index];
  if (!entry || !entry.rules[ruleIndex]) return false;
  entry.rules[ruleIndex] = { ...entry.rules[ruleIndex], [member]: value };
  return true;
}

export function setAutoSwitch(enabled) {
  if (!store.draft) return false;
  store.draft.profiles.autoSwitch = enabled;
  return true;
}

export function setFallback(name) {
  if (!store.draft) return false;
  store.draft.profiles.fallback = name;
  return true;
}
