// The page's link to the server: the first load of schema and configuration, the state poll, the
// unreachable state, the system's answers, the server's notices, and following the server when
// it moves to a new port. What comes back goes into the store.
import { api } from './api.js';
import { adoptConfig } from './draft.js';
import { showToast } from './feedback.js';
import { update } from './store.js';
import { systemErrorText, t } from './translate.js';
import { isPlainObject } from './values.js';

const POLL_INTERVAL_MS = 500;
const STATE_TIMEOUT_MS = 4000;  // a poll that hangs counts as failed
const PORT_PROBE_MS = 6000;  // how long the new port may take to answer
const PORT_PROBE_INTERVAL_MS = 200;
const PORT_FOLLOW_GIVE_UP_MS = 10000;  // the server moves within about a second when it can
const PORT_FOLLOW_MISSES = 2;  // a restart on the same port must not look like a move
// Bluetooth can come and go while the program runs (bluetoothd starting, an adapter plugged in).
const SYSTEM_REFRESH_MS = 1500;

const link = {
  timer: null,  // the poll interval
  redirecting: false,  // leaving for another port: no more polls
  initialDataPending: true,  // schema and configuration have not loaded yet
  follow: null,  // {port, since, misses} while waiting for the server to move
  failedSwitch: null,  // {port, reason}: a move the server gave up and will not retry
  noticeId: 0,  // the last notice id seen
  noticeBaselineTaken: false,
  systemAskedAt: 0,  // Date.now() of the last GET /api/system from the poll
};

async function refreshUiSchema() {
  const schema = await api('/api/ui-schema');
  update({
    defaults: isPlainObject(schema) && isPlainObject(schema.defaults) ? schema.defaults : null,
    actionIds: isPlainObject(schema) && Array.isArray(schema.actions) ? schema.actions.slice() : [],
  });
}

async function refreshConfig() {
  adoptConfig(await api('/api/config'));
}

// Schema and configuration are fetched again by the poll while the server could not be reached.
export async function loadInitialData() {
  await refreshUiSchema();
  await refreshConfig();
  link.initialDataPending = false;
}

export async function refreshState() {
  if (link.redirecting) return;
  try {
    if (link.initialDataPending) await loadInitialData();
    const snapshot = await api('/api/state', { signal: AbortSignal.timeout(STATE_TIMEOUT_MS) });
    if (link.redirecting) return;
    setServerReachable(true);
    takeState(snapshot);
    checkPortFollow();
    if (Date.now() - link.systemAskedAt >= SYSTEM_REFRESH_MS) {
      link.systemAskedAt = Date.now();
      refreshSystem();
    }
  } catch (err) {
    // A failed poll is dropped and the next one runs on time, but the page says so.
    if (link.redirecting) return;
    if (link.follow && ++link.follow.misses >= PORT_FOLLOW_MISSES) {
      moveToPort(link.follow.port);
      return;
    }
    setServerReachable(false);
  }
}

export function startPolling() {
  if (!link.redirecting) link.timer = setInterval(refreshState, POLL_INTERVAL_MS);
}

function setServerReachable(reachable) {
  update({ unreachable: !reachable });
}

function takeState(snapshot) {
  const state = isPlainObject(snapshot) ? snapshot : null;
  update({ state, platform: state && typeof state.platform === 'string' ? state.platform : null });
  if (state) renderNotice(state);
}

// The system's output path, Bluetooth backend, configuration file and focus watcher.
export async function refreshSystem() {
  let system = null;
  try {
    system = await api('/api/system');
  } catch (err) {
    system = null;
  }
  update({ system });
}

function renderNotice(snapshot) {
  const notice = snapshot.notice;
  if (!isPlainObject(notice)) return;
  const id = Number(notice.id) || 0;
  // The notice of the first state is only recorded: it was raised before this page existed.
  // Taking the baseline from the first state (not from the first non-zero id) keeps the first
  // notice raised while the page is open from being swallowed.
  if (!link.noticeBaselineTaken) {
    link.noticeBaselineTaken = true;
    link.noticeId = id;
    return;
  }
  if (!id || id === link.noticeId) return;
  if (notice.code === 'portSwitchFailed') {
    link.failedSwitch = { port: Number(notice.port), reason: notice.reason };
    if (link.follow && link.follow.port === link.failedSwitch.port) link.follow = null;
    showToast(portSwitchFailedText(notice.port, notice.reason), { error: true });
  } else if (notice.code) {
    const side = typeof notice.side === 'string' ? notice.side : '';
    showToast(t(`notice.${notice.code}`, { side: t(`side.${side}`, undefined, side) }, notice.code));
  }
  link.noticeId = id;
}

function portSwitchFailedText(port, reason) {
  return t('notice.portSwitchFailed', { port, reason: systemErrorText(reason) });
}

// Stand-alone, the server moves to the stored port once requests pause; the polls go on until
// this address stops answering, or until the server reports that it could not move.
export function followPort(port) {
  if (link.failedSwitch && link.failedSwitch.port === port) {
    // The server does not try that port again until another one is configured.
    showToast(portSwitchFailedText(port, link.failedSwitch.reason), { error: true });
    return;
  }
  link.failedSwitch = null;
  link.follow = { port, since: Date.now(), misses: 0 };
  showToast(t('prompt.redirectingToNewPort', { port }));
}

function checkPortFollow() {
  if (!link.follow) return;
  link.follow.misses = 0;
  if (Date.now() - link.follow.since < PORT_FOLLOW_GIVE_UP_MS) return;
  showToast(t('prompt.portNotMoved', { port: link.follow.port }), { error: true });
  link.follow = null;
}

// Leaves for the new port only once something answers there.
async function moveToPort(port) {
  link.redirecting = true;
  clearInterval(link.timer);
  link.timer = null;
  const { protocol, hostname, pathname, search } = window.location;
  const origin = `${protocol}//${hostname || '127.0.0.1'}:${port}`;
  const deadline = Date.now() + PORT_PROBE_MS;
  while (Date.now() < deadline) {
    try {
      // An opaque answer is enough to tell that the port is served.
      await fetch(`${origin}/`, { mode: 'no-cors', cache: 'no-store', signal: AbortSignal.timeout(1000) });
      window.location.href = `${origin}${pathname}${search}`;
      return;
    } catch (err) {
      await new Promise((resolve) => setTimeout(resolve, PORT_PROBE_INTERVAL_MS));
    }
  }
  // Nothing there either: poll this address again, which shows the unreachable state.
  link.follow = null;
  link.redirecting = false;
  link.timer = setInterval(refreshState, POLL_INTERVAL_MS);
  await refreshState();
}
