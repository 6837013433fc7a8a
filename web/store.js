// The page's shared state, in one place: what the server sent, the draft being edited and what the
// page shows. Views subscribe to the parts they show and draw again when one of them changes;
// actions change parts through update(), choose() or touch(), never by calling a view. State that
// only one module needs stays inside that module.

export const store = {
  defaults: null,  // the ui-schema's defaults, or null before the schema has loaded
  actionIds: [],  // the action catalogue of the ui-schema
  state: null,  // the last GET /api/state document
  platform: null,  // the state document's platform; names the embedding host
  system: null,  // GET /api/system
  unreachable: false,  // the last poll failed
  draft: null,  // the configuration being edited, normalized
  saved: null,  // the configuration as last loaded from or saved to the server
  selectedId: null,  // the hotspot (or the server settings) whose editor is open
  editLayer: -1,  // the layer of the active profile the drawing shows and edits (-1: the base)
  switchPrompt: null,  // the profile a switch waits to go to while the page asks about unsaved edits
  language: null,  // the page's language, once it has been changed
};

// Parts without a value of their own, for changes made inside the draft: a value (edit), its
// list of layers (layers) or its profiles (profiles).
const IN_PLACE_PARTS = ['edit', 'layers', 'profiles'];
const PARTS = new Set([...Object.keys(store), ...IN_PLACE_PARTS]);

const subscribers = [];

// A misspelt part would be a subscription that never fires.
function checkParts(parts) {
  for (const part of parts) if (!PARTS.has(part)) throw new Error(`store: no part named ${part}`);
}

// fn runs after each change to any of the parts; answers a function that ends the subscription.
export function subscribe(parts, fn) {
  checkParts(parts);
  const entry = { parts, fn };
  subscribers.push(entry);
  return () => {
    const index = subscribers.indexOf(entry);
    if (index >= 0) subscribers.splice(index, 1);
  };
}

// Each subscriber runs once however many of its parts changed, in the order they subscribed. A
// subscriber may end its own subscription or another's while this runs.
function notify(changed) {
  if (!changed.length) return;
  for (const entry of subscribers.slice()) {
    if (subscribers.includes(entry) && entry.parts.some((part) => changed.includes(part))) entry.fn();
  }
}

// Sets parts; their subscribers run when a value differs. `touched` names parts changed in place
// besides, so that one change draws each view once.
export function update(patch, ...touched) {
  checkParts([...Object.keys(patch), ...touched]);
  const changed = Object.keys(patch).filter((part) => !Object.is(store[part], patch[part]));
  Object.assign(store, patch);
  notify([...changed, ...touched]);
}

// A part changed in place (the draft's values, layers or profiles, or the saved configuration).
export function touch(...parts) {
  checkParts(parts);
  notify(parts);
}

// A choice the user makes again is shown again (an editor built afresh, the prompt focused).
export function choose(part, value) {
  if (Object.is(store[part], value)) touch(part);
  else update({ [part]: value });
}

export function openEditor(id) { choose('selectedId', id); }

export function closeEditor() { update({ selectedId: null }); }

const EMBEDDED_PLATFORMS = ['windows-vexil', 'android-vexil'];
const ANDROID_PLATFORM = 'android-vexil';

export function isEmbedded() { return EMBEDDED_PLATFORMS.includes(store.platform); }
export function isAndroidHost() { return store.platform === ANDROID_PLATFORM; }
