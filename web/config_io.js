// Save and apply, export and import of the configuration.
import { answerError, api } from './api.js';
import { adoptConfig, configForServer, setDraft } from './draft.js';
import { reportFailure, showToast } from './feedback.js';
import { followPort, refreshState } from './poll.js';
import { isEmbedded, store } from './store.js';
import { t } from './translate.js';
import { isPlainObject } from './values.js';

// An address without a port is on its protocol's default port (a server on 80 shows none).
function pagePort() {
  if (window.location.port) return Number(window.location.port);
  return window.location.protocol === 'https:' ? 443 : 80;
}

function storedPortOf(config) {
  const port = isPlainObject(config) && isPlainObject(config.server) ? Number(config.server.port) : NaN;
  return Number.isFinite(port) ? port : pagePort();
}

// Sends the draft, saves it and reloads it. Answers 'saved'; 'refused' when the server did not
// take the draft (nothing changed there); 'unsaved' when it applied it but did not save it.
// The page only follows a port the server stored, never one it worked out itself.
export async function saveAndApplyDraft() {
  if (!store.draft) return 'refused';
  const body = configForServer();
  const embedded = isEmbedded();
  // An embedded server keeps the port the system chose for it.
  if (embedded) delete body.server;
  let applied = false;
  try {
    const refused = answerError(await api('/api/config/replace', { method: 'POST', body }));
    if (refused) {
      const unsafePort = /^Port (\d+) is refused by web browsers/.exec(refused);
      const detail = unsafePort ? t('configFile.unsafePort', { port: unsafePort[1] }) : refused;
      showToast(t('toast.replaceFailed', { detail }), { error: true });
      return 'refused';
    }
    applied = true;
    const notSaved = answerError(await api('/api/config/save', { method: 'POST' }));
    const stored = await api('/api/config');
    const storedPort = storedPortOf(stored);
    const moving = !embedded && storedPort !== pagePort();
    if (notSaved) {
      showToast(t('toast.saveFailed', { detail: notSaved }), { error: true });
      // The configuration in force names the new port now and the server would move there,
      // taking the message and the kept draft with it: keep it where the page is.
      if (moving) await api('/api/config/replace', { method: 'POST', body: { server: { port: pagePort() } } });
      return 'unsaved';
    }
    adoptConfig(stored);
    if (moving) followPort(storedPort);
    else showToast(t('toast.saved'));
    return 'saved';
  } catch (err) {
    reportFailure('save and apply', err);
    showToast(t('toast.noAnswer'), { error: true });
    return applied ? 'unsaved' : 'refused';
  }
}

export function exportConfig() {
  if (!store.draft) return;
  const text = JSON.stringify(configForServer(), null, 2);
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = 'config.json';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export async function importConfig(input) {
  try {
    const file = input.files && input.files[0];
    if (!file) return;
    let parsed = null;
    try {
      parsed = JSON.parse(await file.text());
    } catch (err) {
      parsed = null;
    }
    // A document that is not an object would turn into the defaults; keep the draft instead.
    if (!isPlainObject(parsed)) {
      showToast(t('toast.importUnreadable'), { error: true });
      return;
    }
    const previous = store.draft;
    setDraft(parsed);
    // A refused import changed nothing on the server: the edits from before it come back.
    if ((await saveAndApplyDraft()) === 'refused' && previous) {
      setDraft(previous);
    }
    await refreshState();
  } catch (err) {
    reportFailure('import', err);
  } finally {
    input.value = '';
  }
}
