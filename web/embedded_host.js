// Inside a host application's frame (the program started with --embedded): the host's own top
// bar replaces the page's, the controls the host manages are hidden, and the host hears of
// readiness, closing and saving through messages.
import { $, el, hide } from './dom.js';
import { isAndroidHost, isEmbedded, subscribe } from './store.js';
import { t } from './translate.js';

export function isInFrame() {
  try { return window.parent !== window; } catch (err) { return true; }
}

export function postToParent(message) {
  try {
    window.parent.postMessage(message, '*');
  } catch (err) {
    console.warn('postMessage to host failed', err);
  }
}

// Once per page, on the first state that names a host; the top bar marks that it was done.
function applyEmbeddedUi() {
  if ($('embeddedTopBar') || !isEmbedded()) return;
  const android = isAndroidHost();
  const params = new URLSearchParams(window.location.search);
  // The host shows its own connection panel.
  if (android || params.get('editor') === '1') hide(document.querySelector('.connection-card'));
  hide(document.querySelector('header.topbar'));

  const bar = el('div');
  bar.id = 'embeddedTopBar';
  const close = el('button', 'embedded-close', '×');
  close.type = 'button';
  close.dataset.i18nAriaLabel = 'editor.close';
  close.setAttribute('aria-label', t('editor.close'));
  close.addEventListener('click', () => postToParent({ type: 'vexilTarnwickClose' }));
  const save = el('button', 'btn-primary embedded-save', t('toolbar.saveApply'));
  save.type = 'button';
  save.dataset.i18n = 'toolbar.saveApply';
  save.addEventListener('click', () => $('saveConfigBtn').click());
  bar.append(close, save);
  document.body.prepend(bar);
  document.body.style.paddingTop = '44px';

  if (isInFrame()) postToParent({ type: 'vexilTarnwickReady' });

  if (android) {
    hide($('connectPairBtn'));
    hide(document.querySelector('.autoconnect-toggle'));
  }
  hide($('serverSettingsBtn'));
  hide($('downloadConfigBtn'));
  hide($('loadConfigBtn'));
  hide(document.querySelector('.packet-lab-card'));

  if (android) {
    const hint = el('span', 'muted', t('prompt.holdSyncToConnect'));
    hint.id = 'connectHint';
    hint.dataset.i18n = 'prompt.holdSyncToConnect';
    hint.style.marginLeft = '8px';
    hint.style.fontSize = '0.85em';
    $('connectBtn').after(hint);
  }
}

export function mountEmbeddedHost() {
  subscribe(['platform'], applyEmbeddedUi);
}
