// The page's shared state, in one place so that every module reads the same values; state that
// only one module needs stays inside that module.

export const store = {
  defaults: null,  // the ui-schema's defaults, or null before the schema has loaded
  actionIds: [],  // the action catalogue of the ui-schema
  state: null,  // the last GET /api/state document
  draft: null,  // the configuration being edited, normalized
  saved: null,  // the configuration as last loaded from or saved to the server
  platform: null,  // the state document's platform; names the embedding host
  system: null,  // GET /api/system, asked once at boot
  unreachable: false,  // the last poll failed
  selectedId: null,  // the hotspot (or the server settings) whose editor is open
  editLayer: -1,  // the layer of the active profile the drawing shows and edits (-1: the base)
};

const EMBEDDED_PLATFORMS = ['windows-vexil', 'android-vexil'];
const ANDROID_PLATFORM = 'android-vexil';

export function isEmbedded() { return EMBEDDED_PLATFORMS.includes(store.platform); }
export function isAndroidHost() { return store.platform === ANDROID_PLATFORM; }
