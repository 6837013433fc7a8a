// The page's boot module: mounts the views on the store, binds the toolbar and the connection
// panel to their actions and starts the poll. i18n.js and packet_lab.js publish window.I18n and
// window.PacketLab.
import { answerError, api } from './api.js';
import { exportConfig, importConfig, saveAndApplyDraft } from './config_io.js';
import { CHORDS_ID, LAYERS_ID, PROFILES_ID, SERVER_SETTINGS_ID, SIDES } from './controls.js';
import { $, setText } from './dom.js';
import { hasUnsavedEdits, recordAutoConnect } from './draft.js';
import { mountDrawing } from './drawing.js';
import { anySelectListOpen, bindSelectListClosers, closeAllSelectLists, enhanceSelectElement } from './dropdown.js';
import { mountEditorFrame } from './editor_frame.js';
import { isInFrame, mountEmbeddedHost, postToParent } from './embedded_host.js';
import { guarded, reportFailure, showToast } from './feedback.js';
import { followCalibrations } from './gyro_calibration.js';
import { mountLayerBar } from './layer_bar.js';
import { loadInitialData, refreshState, refreshSystem, startPolling } from './poll.js';
import { mountProfileBar } from './profile_bar.js';
import { followServerProfile } from './profile_switch.js';
import { mountStateView } from './state_view.js';
import {
  closeEditor, isAndroidHost, isEmbedded, openEditor, store, subscribe, touch, update,
} from './store.js';
import { I18N, t } from './translate.js';
import { mountUnsavedMarker } from './unsaved_marker.js';
import { isPlainObject } from './values.js';

function applyStaticTranslations() {
  const language = I18N ? I18N.getLanguage() : 'zh-CN';
  document.documentElement.lang = language;
  for (const node of document.querySelectorAll('[data-i18n]')) setText(node, t(node.dataset.i18n));
  for (const node of document.querySelectorAll('[data-i18n-aria-label]')) {
    node.setAttribute('aria-label', t(node.dataset.i18nAriaLabel));
  }
  const select = $('languageSelect');
  if (select.value !== language) select.value = language;
}

// The views draw in the order they subscribe when one change reaches several: the drawing before
// the editor (closing an editor focuses the hotspot drawn anew), the host's top bar before the
// unsaved marker that lights its save button.
function mountViews() {
  subscribe(['language'], applyStaticTranslations);
  mountEmbeddedHost();
  mountStateView();
  mountProfileBar();
  mountLayerBar();
  mountDrawing();
  mountEditorFrame();
  mountUnsavedMarker();
  subscribe(['state'], followServerProfile);
  subscribe(['state'], followCalibrations);
}

function bindActions() {
  $('languageSelect').addEventListener('change', () => {
    if (I18N) I18N.setLanguage($('languageSelect').value);
  });
  $('serverSettingsBtn').addEventListener('click', () => openEditor(SERVER_SETTINGS_ID));
  $('manageProfilesBtn').addEventListener('click', () => openEditor(PROFILES_ID));
  $('manageLayersBtn').addEventListener('click', () => openEditor(LAYERS_ID));
  $('chordsBtn').addEventListener('click', () => openEditor(CHORDS_ID));
  $('connectBtn').addEventListener('click', guarded('connect', async () => {
    showToast(t('prompt.holdSyncToConnect'));
    const answer = await api('/api/connect', { method: 'POST' });
    if (isAndroidHost() && isPlainObject(answer) && answer.associating === true) showToast(t('vexil.associateHint'));
    await refreshState();
  }));
  $('connectPairBtn').addEventListener('click', guarded('connect and pair', async () => {
    showToast(t('prompt.holdSyncToConnect'));
    await api('/api/connect/pair', { method: 'POST' });
    await refreshState();
  }));
  for (const side of SIDES) {
    const id = side === 'left' ? 'disconnectLeftBtn' : 'disconnectRightBtn';
    $(id).addEventListener('click', guarded('disconnect', async () => {
      await api(`/api/disconnect/${side}`, { method: 'POST' });
      await refreshState();
    }));
  }
  const toggle = $('autoConnectToggle');
  toggle.addEventListener('change', guarded('auto-connect', async () => {
    const enabled = toggle.checked;
    let answer = null;
    try {
      answer = await api('/api/autoconnect', { method: 'POST', body: { enabled } });
    } catch (err) {
      answer = null;
    }
    const refused = answerError(answer);
    if (refused) {
      toggle.checked = !enabled;
      showToast(answer ? t('toast.replaceFailed', { detail: refused }) : t('toast.noAnswer'), { error: true });
      return;
    }
    // Only this value changed on the server; reloading the draft would drop the other edits.
    recordAutoConnect(enabled);
    touch('saved');
    if (answer.warning) showToast(t('toast.saveFailed', { detail: answer.warning }), { error: true });
    await refreshState();
  }));
  $('saveConfigBtn').addEventListener('click', guarded('save', async () => {
    const outcome = await saveAndApplyDraft();
    await refreshState();
    // After a failure the host keeps the page open, so that the message and the draft stay.
    if (outcome === 'saved' && isEmbedded() && isInFrame()) postToParent({ type: 'vexilTarnwickSaveClose' });
  }));
  window.addEventListener('beforeunload', (event) => {
    if (!hasUnsavedEdits()) return;
    event.preventDefault();
    event.returnValue = '';
  });
  $('downloadConfigBtn').addEventListener('click', exportConfig);
  const fileInput = $('importConfigInput');
  $('loadConfigBtn').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => importConfig(fileInput));
  // Escape closes an open drop-down list first, then the editor.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (anySelectListOpen()) {
      closeAllSelectLists(null);
      return;
    }
    if (store.selectedId) closeEditor();
  });
  bindSelectListClosers();
}

async function boot() {
  mountViews();
  enhanceSelectElement($('languageSelect'));
  applyStaticTranslations();
  if (I18N) I18N.subscribe((language) => update({ language }));
  bindActions();
  try {
    await loadInitialData();
  } catch (err) {
    reportFailure('loading the configuration', err);
  }
  await refreshState();
  startPolling();
  refreshSystem();
}

boot();
