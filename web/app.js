/* Joy-Con 2 Web GUI: page shell, connection panel and mapping editor. */
(function () {
  'use strict';

  const I18N = window.I18n || (window.tEnv && window.tEnv.tarnwickI18n);
  const SIDES = ['left', 'right'];
  const DEFAULT_PORT = 17777;
  const POLL_INTERVAL_MS = 500;
  const TOAST_MS = 2600;
  const ERROR_TOAST_MS = 6000;  // error texts are longer and must be readable
  const STATE_TIMEOUT_MS = 4000;  // a poll that hangs counts as failed
  const PORT_PROBE_MS = 6000;  // how long the new port may take to answer
  const PORT_PROBE_INTERVAL_MS = 200;
  const PORT_FOLLOW_GIVE_UP_MS = 10000;  // the server moves within about a second when it can
  const PORT_FOLLOW_MISSES = 2;  // a restart on the same port must not look like a move
  const CAPTURE_ABORT_MS = 90000;
  const EMBEDDED_PLATFORMS = ['windows-vexil', 'android-vexil'];
  const ANDROID_PLATFORM = 'android-vexil';
  const SERVER_SETTINGS_ID = 'server-settings';
  const DOCKED_QUERY = window.matchMedia('(min-width: 1100px)');
  const CUSTOM_PREFIX = 'key_custom:';
  const STAGE_WIDTH = 472;

  // Page state.
  let builtinDefaults = null;
  let actionIds = [];
  let latestState = null;
  let latestConfig = null;
  let lastRenderedVisualKey = null;
  let lastRenderedPopupKey = null;
  let selectedHotspotId = null;
  let toastTimer = null;
  let refreshTimer = null;
  let redirectInFlight = false;
  let embeddedPlatform = null;
  let systemInfo = null;  // GET /api/system, asked once at boot
  let embeddedUiApplied = false;
  let lastNoticeId = 0;
  let noticeBaselineTaken = false;
  let stopActivePageKeyListen = null;
  let initialDataPending = true;
  let savedConfig = null;  // the configuration as last loaded from or saved to the server
  let serverUnreachable = false;
  let portFollow = null;  // {port, since, misses} while waiting for the server to move
  let failedPortSwitch = null;  // {port, reason}: a move the server gave up and will not retry

  // Hotspots in the order they are added to each drawing; geometry is in the 200 x 560 px drawing.
  const HOTSPOTS = [
    { id: 'left-zl', side: 'left', type: 'button', runtimeId: 'ZL', labelKey: 'hotspots.leftZl', cls: 'hotspot-arc-zl' },
    { id: 'left-l', side: 'left', type: 'button', runtimeId: 'L', labelKey: 'hotspots.leftL', cls: 'hotspot-arc-l' },
    { id: 'left-minus', side: 'left', type: 'button', runtimeId: 'Minus', labelKey: 'hotspots.leftMinus', x: 130, y: 43, w: 32, h: 32, shape: 'circle' },
    { id: 'left-stick', side: 'left', type: 'stick', runtimeId: 'left', labelKey: 'hotspots.leftStick', x: 50, y: 104, w: 82, h: 82, shape: 'circle' },
    { id: 'left-mouse', side: 'left', type: 'mouse', runtimeId: 'left', labelKey: 'hotspots.leftMouse', x: 182, y: 259, w: 15, h: 51, shape: 'pill' },
    { id: 'left-up', side: 'left', type: 'button', runtimeId: 'Up', labelKey: 'hotspots.leftUp', x: 73, y: 248, w: 36, h: 36, shape: 'circle' },
    { id: 'left-left', side: 'left', type: 'button', runtimeId: 'Left', labelKey: 'hotspots.leftLeft', x: 29, y: 292, w: 36, h: 36, shape: 'circle' },
    { id: 'left-right', side: 'left', type: 'button', runtimeId: 'Right', labelKey: 'hotspots.leftRight', x: 117, y: 292, w: 36, h: 36, shape: 'circle' },
    { id: 'left-down', side: 'left', type: 'button', runtimeId: 'Down', labelKey: 'hotspots.leftDown', x: 73, y: 336, w: 36, h: 36, shape: 'circle' },
    { id: 'left-capture', side: 'left', type: 'button', runtimeId: 'Capture', labelKey: 'hotspots.leftCapture', x: 118, y: 420, w: 28, h: 28, shape: 'square' },
    { id: 'left-sl', side: 'left', type: 'button', runtimeId: 'SL', labelKey: 'hotspots.leftSl', x: 186, y: 90, w: 10, h: 82, shape: 'pill' },
    { id: 'left-sr', side: 'left', type: 'button', runtimeId: 'SR', labelKey: 'hotspots.leftSr', x: 186, y: 380, w: 10, h: 82, shape: 'pill' },
    { id: 'right-zr', side: 'right', type: 'button', runtimeId: 'ZR', labelKey: 'hotspots.rightZr', cls: 'hotspot-arc-zr' },
    { id: 'right-r', side: 'right', type: 'button', runtimeId: 'R', labelKey: 'hotspots.rightR', cls: 'hotspot-arc-r' },
    { id: 'right-mouse', side: 'right', type: 'mouse', runtimeId: 'right', labelKey: 'hotspots.rightMouse', x: 1, y: 259, w: 15, h: 51, shape: 'pill' },
    { id: 'right-plus', side: 'right', type: 'button', runtimeId: 'Plus', labelKey: 'hotspots.rightPlus', x: 43, y: 44, w: 32, h: 32, shape: 'circle' },
    { id: 'right-x', side: 'right', type: 'button', runtimeId: 'X', labelKey: 'hotspots.rightX', x: 91, y: 83, w: 36, h: 36, shape: 'circle' },
    { id: 'right-y', side: 'right', type: 'button', runtimeId: 'Y', labelKey: 'hotspots.rightY', x: 47, y: 127, w: 36, h: 36, shape: 'circle' },
    { id: 'right-a', side: 'right', type: 'button', runtimeId: 'A', labelKey: 'hotspots.rightA', x: 135, y: 127, w: 36, h: 36, shape: 'circle' },
    { id: 'right-b', side: 'right', type: 'button', runtimeId: 'B', labelKey: 'hotspots.rightB', x: 91, y: 171, w: 36, h: 36, shape: 'circle' },
    { id: 'right-stick', side: 'right', type: 'stick', runtimeId: 'right', labelKey: 'hotspots.rightStick', x: 68, y: 274, w: 82, h: 82, shape: 'circle' },
    { id: 'right-home', side: 'right', type: 'button', runtimeId: 'Home', labelKey: 'hotspots.rightHome', x: 50, y: 410, w: 36, h: 36, shape: 'circle' },
    { id: 'right-c', side: 'right', type: 'button', runtimeId: 'C', labelKey: 'hotspots.rightC', x: 54, y: 466, w: 28, h: 28, shape: 'square' },
    { id: 'right-sr', side: 'right', type: 'button', runtimeId: 'SR', labelKey: 'hotspots.rightSr', x: 4, y: 90, w: 10, h: 82, shape: 'pill' },
    { id: 'right-sl', side: 'right', type: 'button', runtimeId: 'SL', labelKey: 'hotspots.rightSl', x: 4, y: 380, w: 10, h: 82, shape: 'pill' },
  ];

  const DIRECTIONS = [
    { member: 'up', labelKey: 'directions.up' },
    { member: 'left', labelKey: 'directions.left' },
    { member: 'down', labelKey: 'directions.down' },
    { member: 'right', labelKey: 'directions.right' },
  ];

  const STICK_RANGES = [
    { member: 'deadzone', labelKey: 'stickEditor.deadzone', min: 0, max: 32767, step: 256 },
    { member: 'hysteresis', labelKey: 'stickEditor.hysteresis', min: 0, max: 8192, step: 128 },
    { member: 'diagonalUnlockRadius', labelKey: 'stickEditor.diagonalUnlockRadius', min: null, max: 32767, step: 256 },
    { member: 'fourWayHysteresisDegrees', labelKey: 'stickEditor.fourWayHysteresisDegrees', min: 0, max: 45, step: 1 },
    { member: 'eightWayHysteresisDegrees', labelKey: 'stickEditor.eightWayHysteresisDegrees', min: 0, max: 22.5, step: 0.5 },
  ];

  const MOUSE_RANGES = [
    { member: 'baseSensitivity', labelKey: 'mouseEditor.baseSensitivity', min: 0.02, max: 1.0, step: 0.01, format: (v) => v.toFixed(2) },
    { member: 'acceleration', labelKey: 'mouseEditor.acceleration', min: 0.0, max: 0.2, step: 0.005, format: (v) => v.toFixed(3) },
    { member: 'exponent', labelKey: 'mouseEditor.exponent', min: 0.2, max: 1.5, step: 0.01, format: (v) => v.toFixed(2) },
    { member: 'maxGain', labelKey: 'mouseEditor.maxGain', min: 0.5, max: 8.0, step: 0.1, format: (v) => v.toFixed(2) },
    { member: 'distanceThreshold', labelKey: 'mouseEditor.distanceThreshold', min: 50, max: 4095, step: 10, format: (v) => `${Math.round(v)} (0x${Math.round(v).toString(16)})` },
    { member: 'accelFlatMin', labelKey: 'mouseEditor.accelFlatMin', min: 1500, max: 6000, step: 50, format: (v) => String(Math.round(v)) },
    { member: 'tiltScrollSensitivity', labelKey: 'mouseEditor.tiltScrollSensitivity', min: 0.01, max: 2.0, step: 0.01, format: (v) => v.toFixed(2) },
  ];

  // ---------- small helpers ----------

  function t(key, params, fallback) {
    if (!I18N) return fallback === undefined ? key : fallback;
    return I18N.t(key, params, fallback);
  }

  function $(id) { return document.getElementById(id); }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function setText(node, text) {
    if (node && node.textContent !== text) node.textContent = text;
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function isNumber(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  function clampNumber(value, min, max) {
    const n = Number(value);
    if (!Number.isFinite(n)) return min <= 0 && max >= 0 ? 0 : min;
    return Math.min(max, Math.max(min, n));
  }

  function clampInteger(value, min, max) {
    const n = Number(value);
    return Math.round(clampNumber(Number.isFinite(n) ? Math.round(n) : 0, min, max));
  }

  function hide(node) {
    if (node) node.style.display = 'none';
  }

  function isEmbedded() { return EMBEDDED_PLATFORMS.includes(embeddedPlatform); }
  function isAndroidHost() { return embeddedPlatform === ANDROID_PLATFORM; }
  function isInFrame() {
    try { return window.parent !== window; } catch (err) { return true; }
  }

  function postToParent(message) {
    try {
      window.parent.postMessage(message, '*');
    } catch (err) {
      console.warn('postMessage to host failed', err);
    }
  }

  function reportFailure(what, err) {
    console.warn(`${what} failed`, err);
  }

  // ---------- requests ----------

  async function api(path, options = {}) {
    const init = {
      method: options.method || 'GET',
      headers: { 'Content-Type': 'application/json' },
    };
    if (options.body !== undefined) init.body = JSON.stringify(options.body);
    if (options.signal) init.signal = options.signal;
    const response = await fetch(path, init);
    return response.json();
  }

  async function refreshUiSchema() {
    const schema = await api('/api/ui-schema');
    builtinDefaults = isPlainObject(schema) && isPlainObject(schema.defaults) ? schema.defaults : null;
    actionIds = isPlainObject(schema) && Array.isArray(schema.actions) ? schema.actions.slice() : [];
  }

  async function refreshConfig() {
    adoptConfig(await api('/api/config'));
  }

  // The error text of a route's answer, or null when it succeeded.
  function answerError(answer) {
    if (isPlainObject(answer) && answer.ok === true) return null;
    return isPlainObject(answer) && typeof answer.error === 'string' && answer.error ? answer.error : t('toast.noAnswer');
  }

  async function refreshState() {
    if (redirectInFlight) return;
    try {
      if (initialDataPending) await loadInitialData();
      const snapshot = await api('/api/state', { signal: AbortSignal.timeout(STATE_TIMEOUT_MS) });
      if (redirectInFlight) return;
      setServerReachable(true);
      renderState(snapshot);
      checkPortFollow();
    } catch (err) {
      // A failed poll is dropped and the next one runs on time, but the page says so.
      if (redirectInFlight) return;
      if (portFollow && ++portFollow.misses >= PORT_FOLLOW_MISSES) {
        moveToPort(portFollow.port);
        return;
      }
      setServerReachable(false);
    }
  }

  function setServerReachable(reachable) {
    if (serverUnreachable !== reachable) return;
    serverUnreachable = !reachable;
    renderReachability();
  }

  // Without answers the last state stays on screen: the pills stop claiming a status and the
  // statistics are marked as old.
  function renderReachability() {
    const down = serverUnreachable;
    $('serverUnreachable').hidden = !down;
    $('statsStale').hidden = !down;
    document.querySelector('.connection-card').classList.toggle('connection-card--unreachable', down);
    document.querySelector('.stats-grid').classList.toggle('stats-grid--stale', down);
    if (!down) return;
    for (const side of SIDES) {
      const pill = $(`${side}Status`);
      pill.classList.remove(...STATUS_CLASSES);
      pill.classList.add('status-unknown', 'status-unreachable');
      setText(pill, t('connection.statusUnreachable'));
      renderBatteryPill($(`${side}BatteryPill`), null);
    }
  }

  // Schema and configuration are fetched again by the poll while the server could not be reached.
  async function loadInitialData() {
    await refreshUiSchema();
    await refreshConfig();
    initialDataPending = false;
  }

  // The system's output path and Bluetooth backend, asked once: with no output, controller input
  // reaches no application; with no Bluetooth backend, no controller can connect.
  async function refreshSystem() {
    try {
      systemInfo = await api('/api/system');
    } catch (err) {
      systemInfo = null;
    }
    renderOutputWarning();
    renderBluetoothWarning();
  }

  function renderOutputWarning() {
    const output = isPlainObject(systemInfo) && isPlainObject(systemInfo.output) ? systemInfo.output : null;
    const node = $('outputWarning');
    node.hidden = !output || output.backend !== 'none';
    if (!node.hidden) setText(node, t('output.noneWarning', { detail: outputDetailText(String(output.detail || '')) }));
  }

  // The program joins its attempts with "; ". Their fixed wording is translated; paths, display
  // names and unknown texts stay as the program wrote them.
  function outputDetailText(detail) {
    const separator = t('output.detailSeparator');
    return detail.split('; ').map((part) => {
      if (part === 'chosen with --output none') return t('output.chosenNone');
      if (part === 'no X display: DISPLAY is not set') return t('output.noDisplay');
      let match = /^cannot open X display (.+)$/.exec(part);
      if (match) return t('output.cannotOpenDisplay', { display: match[1] });
      match = /^cannot open (\/\S+): (.+)$/.exec(part);
      if (match) return t('output.cannotOpenDevice', { path: match[1], reason: systemErrorText(match[2]) });
      return part;
    }).join(separator);
  }

  function renderBluetoothWarning() {
    const ble = isPlainObject(systemInfo) && isPlainObject(systemInfo.ble) ? systemInfo.ble : null;
    const node = $('bluetoothWarning');
    node.hidden = !ble || ble.backend !== 'none';
    if (node.hidden) return;
    // The reason is a whole sentence; the warning sets it in parentheses mid-sentence, so its own
    // closing full stop goes.
    const reason = String(ble.reason || '').trim().replace(/\.$/, '');
    setText(node, t('bluetooth.noneWarning', { reason }));
  }

  function renderState(snapshot) {
    latestState = isPlainObject(snapshot) ? snapshot : null;
    embeddedPlatform = latestState && typeof latestState.platform === 'string' ? latestState.platform : null;
    applyEmbeddedUi();
    updateStateDisplays();
  }

  // ---------- draft ----------

  function legacyStickKey(side) { return side === 'left' ? 'leftStick' : 'rightStick'; }

  function mergeSection(base, current) {
    return { ...(isPlainObject(base) ? base : {}), ...(isPlainObject(current) ? current : {}) };
  }

  // An older stick object names the unlock radius "cardinalLockRadius"; carry it under the new
  // name so that merging the defaults does not hide it.
  function modernStickSection(section) {
    if (!isPlainObject(section)) return section;
    if (section.diagonalUnlockRadius == null && section.cardinalLockRadius != null) {
      const copy = { ...section, diagonalUnlockRadius: section.cardinalLockRadius };
      delete copy.cardinalLockRadius;
      return copy;
    }
    return section;
  }

  function normalizeConfig(config) {
    const draft = isPlainObject(config) ? structuredClone(config) : {};
    const defaults = builtinDefaults || {};
    for (const section of ['mouse', 'sticks', 'mapping']) {
      const base = isPlainObject(defaults[section]) ? defaults[section] : {};
      const current = isPlainObject(draft[section]) ? draft[section] : null;
      const merged = current ? { ...current } : {};
      for (const side of SIDES) {
        let own = current ? current[side] : undefined;
        // Older files keep the sticks at the top level; without them those settings would be lost.
        if (section === 'sticks' && !current) own = draft[legacyStickKey(side)];
        if (section === 'sticks') own = modernStickSection(own);
        merged[side] = mergeSection(base[side], own);
      }
      draft[section] = merged;
    }
    draft.server = mergeSection(defaults.server, draft.server);
    return draft;
  }

  function setDraft(config) {
    latestConfig = normalizeConfig(config);
    lastRenderedVisualKey = null;
    lastRenderedPopupKey = null;
    renderInteractiveMapper(true);
    renderEditor(true);
    renderUnsavedMarker();
  }

  // The server's configuration becomes both the draft and the state that edits are measured against.
  function adoptConfig(config) {
    savedConfig = normalizeConfig(config);
    setDraft(config);
  }

  // Member order differs between a loaded section and a patched one; compare sorted.
  function canonicalJson(value) {
    if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
    if (isPlainObject(value)) {
      const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort();
      return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(value[k])}`).join(',')}}`;
    }
    return JSON.stringify(value);
  }

  function comparableConfig(config) {
    const copy = { ...config };
    delete copy.leftStick;
    delete copy.rightStick;
    return canonicalJson(copy);
  }

  function hasUnsavedEdits() {
    return Boolean(latestConfig && savedConfig) && comparableConfig(latestConfig) !== comparableConfig(savedConfig);
  }

  function renderUnsavedMarker() {
    const unsaved = hasUnsavedEdits();
    for (const button of [$('saveConfigBtn'), document.querySelector('#embeddedTopBar .embedded-save')]) {
      if (!button) continue;
      button.classList.toggle('has-unsaved', unsaved);
      if (unsaved) {
        button.setAttribute('aria-describedby', 'unsavedHint');
        button.title = t('toolbar.unsavedChanges');
      } else {
        button.removeAttribute('aria-describedby');
        button.removeAttribute('title');
      }
    }
  }

  function readButtonAction(side, runtimeId) {
    const mapping = latestConfig && isPlainObject(latestConfig.mapping) ? latestConfig.mapping[side] : null;
    const action = isPlainObject(mapping) ? mapping[runtimeId] : undefined;
    return typeof action === 'string' ? action : 'none';
  }

  function readStick(side) {
    const draft = latestConfig || {};
    let section = null;
    if (isPlainObject(draft.sticks) && isPlainObject(draft.sticks[side])) section = draft.sticks[side];
    else if (isPlainObject(draft[legacyStickKey(side)])) section = draft[legacyStickKey(side)];
    else section = {};
    const base = builtinDefaults && isPlainObject(builtinDefaults.sticks) && isPlainObject(builtinDefaults.sticks[side])
      ? builtinDefaults.sticks[side] : {};
    const pick = (member) => (section[member] != null ? section[member] : base[member]);
    const radius = section.diagonalUnlockRadius != null ? section.diagonalUnlockRadius
      : section.cardinalLockRadius != null ? section.cardinalLockRadius : base.diagonalUnlockRadius;
    return {
      deadzone: Number(pick('deadzone')),
      hysteresis: Number(pick('hysteresis')),
      diagonalUnlockRadius: Number(radius),
      fourWayHysteresisDegrees: Number(pick('fourWayHysteresisDegrees')),
      eightWayHysteresisDegrees: Number(pick('eightWayHysteresisDegrees')),
      up: pick('up'),
      down: pick('down'),
      left: pick('left'),
      right: pick('right'),
    };
  }

  function readMouse(side) {
    const base = builtinDefaults && isPlainObject(builtinDefaults.mouse) ? builtinDefaults.mouse[side] : null;
    const own = latestConfig && isPlainObject(latestConfig.mouse) ? latestConfig.mouse[side] : null;
    return mergeSection(base, own);
  }

  function makeButtonDraftPatch(side, buttonId, action) {
    if (!latestConfig) return;
    if (!isPlainObject(latestConfig.mapping)) latestConfig.mapping = {};
    if (!isPlainObject(latestConfig.mapping[side])) latestConfig.mapping[side] = {};
    latestConfig.mapping[side][buttonId] = action;
    renderUnsavedMarker();
  }

  function makeStickDraftPatch(side, patch) {
    if (!latestConfig) return null;
    const merged = { ...readStick(side), ...patch };
    const deadzone = clampInteger(merged.deadzone, 0, 32767);
    const next = {
      ...merged,
      deadzone,
      hysteresis: clampInteger(merged.hysteresis, 0, 32767),
      diagonalUnlockRadius: clampInteger(merged.diagonalUnlockRadius, deadzone, 32767),
      fourWayHysteresisDegrees: clampNumber(merged.fourWayHysteresisDegrees, 0, 45),
      eightWayHysteresisDegrees: clampNumber(merged.eightWayHysteresisDegrees, 0, 22.5),
    };
    if (!isPlainObject(latestConfig.sticks)) latestConfig.sticks = { left: {}, right: {} };
    latestConfig.sticks[side] = next;
    renderUnsavedMarker();
    return next;
  }

  function makeMouseDraftPatch(side, patch) {
    if (!latestConfig) return null;
    const next = { ...readMouse(side), ...patch };
    if (!isPlainObject(latestConfig.mouse)) latestConfig.mouse = { left: {}, right: {} };
    latestConfig.mouse[side] = next;
    renderUnsavedMarker();
    return next;
  }

  function makeServerDraftPatch(patch) {
    if (!latestConfig) return null;
    latestConfig.server = { ...(isPlainObject(latestConfig.server) ? latestConfig.server : {}), ...patch };
    renderUnsavedMarker();
    return latestConfig.server;
  }

  // ---------- ports, save, export, import ----------

  function fallbackPort() {
    const port = builtinDefaults && isPlainObject(builtinDefaults.server) ? Number(builtinDefaults.server.port) : NaN;
    return Number.isFinite(port) ? Math.min(65535, Math.max(1, Math.round(port))) : DEFAULT_PORT;
  }

  function normalizePort(value) {
    const n = Number(value);
    if (!Number.isFinite(n)) return fallbackPort();
    return Math.min(65535, Math.max(1, Math.round(n)));
  }

  function configForServer() {
    const copy = structuredClone(latestConfig || {});
    delete copy.leftStick;
    delete copy.rightStick;
    return copy;
  }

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
  async function saveAndApplyDraft() {
    if (!latestConfig) return 'refused';
    const body = configForServer();
    const embedded = isEmbedded();
    // An embedded server keeps the port the system chose for it.
    if (embedded) delete body.server;
    let applied = false;
    try {
      const refused = answerError(await api('/api/config/replace', { method: 'POST', body }));
      if (refused) {
        showToast(t('toast.replaceFailed', { detail: refused }), { error: true });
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

  // The system's error texts (strerror) the page can meet, in the page's language.
  const SYSTEM_ERROR_KEYS = {
    'Address already in use': 'systemError.addressInUse',
    'Permission denied': 'systemError.permissionDenied',
    'No such file or directory': 'systemError.noSuchFile',
  };

  function systemErrorText(reason) {
    const key = SYSTEM_ERROR_KEYS[reason];
    return key ? t(key) : String(reason || '');
  }

  function portSwitchFailedText(port, reason) {
    return t('notice.portSwitchFailed', { port, reason: systemErrorText(reason) });
  }

  // Stand-alone, the server moves to the stored port once requests pause; the polls go on until
  // this address stops answering, or until the server reports that it could not move.
  function followPort(port) {
    if (failedPortSwitch && failedPortSwitch.port === port) {
      // The server does not try that port again until another one is configured.
      showToast(portSwitchFailedText(port, failedPortSwitch.reason), { error: true });
      return;
    }
    failedPortSwitch = null;
    portFollow = { port, since: Date.now(), misses: 0 };
    showToast(t('prompt.redirectingToNewPort', { port }));
  }

  function checkPortFollow() {
    if (!portFollow) return;
    portFollow.misses = 0;
    if (Date.now() - portFollow.since < PORT_FOLLOW_GIVE_UP_MS) return;
    showToast(t('prompt.portNotMoved', { port: portFollow.port }), { error: true });
    portFollow = null;
  }

  // Leaves for the new port only once something answers there.
  async function moveToPort(port) {
    redirectInFlight = true;
    clearInterval(refreshTimer);
    refreshTimer = null;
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
    portFollow = null;
    redirectInFlight = false;
    refreshTimer = setInterval(refreshState, POLL_INTERVAL_MS);
    await refreshState();
  }

  function exportConfig() {
    if (!latestConfig) return;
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

  async function importConfig(input) {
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
      const previous = latestConfig;
      setDraft(parsed);
      // A refused import changed nothing on the server: the edits from before it come back.
      if ((await saveAndApplyDraft()) === 'refused' && previous) setDraft(previous);
      await refreshState();
    } catch (err) {
      reportFailure('import', err);
    } finally {
      input.value = '';
    }
  }

  // ---------- toast ----------

  function showToast(message, { error = false } = {}) {
    let toast = $('appToast');
    if (!toast) {
      toast = el('div', 'app-toast');
      toast.id = 'appToast';
      toast.setAttribute('role', 'status');
      toast.setAttribute('aria-live', 'polite');
      document.body.append(toast);
    }
    toast.textContent = message;
    toast.classList.toggle('app-toast--error', error);
    toast.classList.add('visible');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => toast.classList.remove('visible'), error ? ERROR_TOAST_MS : TOAST_MS);
  }

  // ---------- state displays ----------

  const STATUS_CLASSES = ['status-connected', 'status-connecting', 'status-disconnected', 'status-error', 'status-unknown',
    'status-unreachable'];
  const BATTERY_CLASSES = ['battery-pill--idle', 'battery-pill--ok', 'battery-pill--mid', 'battery-pill--low', 'battery-pill--charging'];

  function statusText(status) {
    const raw = typeof status === 'string' ? status : '';
    return t(`statusValue.${raw.toLowerCase()}`, undefined, raw || '-');
  }

  function renderStatusPill(node, status) {
    const lower = typeof status === 'string' ? status.toLowerCase() : '';
    const cls = ['connected', 'connecting', 'disconnected', 'error'].includes(lower) ? `status-${lower}` : 'status-unknown';
    setText(node, statusText(status));
    for (const c of STATUS_CLASSES) if (c !== cls) node.classList.remove(c);
    node.classList.add(cls);
  }

  function renderBatteryPill(node, side) {
    if (!node) return;
    node.classList.remove(...BATTERY_CLASSES);
    if (!side || side.status !== 'connected') {
      node.classList.add('battery-pill--idle');
      setText(node, t('batteryPill.unavailable'));
      return;
    }
    const mv = Number(side.batteryVoltageMv);
    if (!mv) {
      node.classList.add('battery-pill--idle');
      setText(node, t('batteryPill.noVoltage'));
      return;
    }
    const percent = side.batteryPercentApprox;
    let text = `${mv} mV`;
    if (isNumber(percent)) text += ` (~${percent}%)`;
    if (side.chargerCableConnected === true) {
      text += ` · ${t('batteryPill.charging')}`;
      node.classList.add('battery-pill--charging');
    }
    if (!isNumber(percent) || percent >= 55) node.classList.add('battery-pill--ok');
    else if (percent < 20) node.classList.add('battery-pill--low');
    else node.classList.add('battery-pill--mid');
    setText(node, text);
  }

  function distanceText(value) {
    if (!isNumber(value) || value === 65535) return '—';
    return `${value} (0x${value.toString(16)})`;
  }

  function axisText(value) {
    return isNumber(value) ? String(value) : '—';
  }

  function fixed(value, digits) {
    const n = Number(value);
    return Number.isFinite(n) ? n.toFixed(digits) : '—';
  }

  function statLines(rows) {
    return rows
      .filter(([, value]) => value !== '' && value !== null && value !== undefined)
      .map(([key, value]) => `${t(key)}: ${value}`)
      .join('\n');
  }

  function controllerStatsText(side) {
    const s = side || {};
    const connected = s.status === 'connected';
    const mv = Number(s.batteryVoltageMv);
    let battery = '—';
    if (mv) {
      battery = `${mv} mV`;
      if (isNumber(s.batteryPercentApprox)) {
        battery += ` (~${s.batteryPercentApprox}%, ${t('stats.controller.batteryEstimate')})`;
      }
      const current = Number(s.batteryCurrentRaw) || 0;
      battery += `, ${t('stats.controller.batteryCurrent')}: ${current} (~${(current / 100).toFixed(2)} mA)`;
    }
    let charger = '';
    if (connected && isNumber(s.chargerBits67)) {
      if (s.chargerCableConnected === true) charger = t('stats.controller.chargerConnected');
      else if (s.chargerBits67 === 3) charger = t('stats.controller.chargerDisconnected');
      else charger = `${t('stats.controller.chargerBits')}=${s.chargerBits67}`;
    }
    let temperature = '—';
    if (s.temperatureValid === true && isNumber(s.temperatureCelsius)) {
      temperature = `${s.temperatureCelsius.toFixed(1)} °C (${t('stats.controller.temperatureRaw')} ${s.temperatureRaw})`;
    } else if (connected && s.temperatureRaw !== undefined && s.temperatureRaw !== null) {
      temperature = `${t('stats.controller.temperatureRaw')} ${s.temperatureRaw}`;
    }
    const triple = (x, y, z) => `(${axisText(x)}, ${axisText(y)}, ${axisText(z)})`;
    return statLines([
      ['stats.controller.status', statusText(s.status)],
      ['stats.controller.device', s.deviceName || '-'],
      ['stats.controller.packets', String(s.packetCount ?? 0)],
      ['stats.controller.rateHz', fixed(s.rateHz, 2)],
      ['stats.controller.avgIntervalMs', fixed(s.averageIntervalMs, 3)],
      ['stats.controller.buttonBits', `0x${(Number(s.buttonBits) >>> 0).toString(16)}`],
      ['stats.controller.opticalDistance', distanceText(s.opticalDistance)],
      ['stats.controller.optical', `(${axisText(s.opticalX)}, ${axisText(s.opticalY)})`],
      ['stats.controller.leftStick', `(${axisText(s.stickLX)}, ${axisText(s.stickLY)})`],
      ['stats.controller.rightStick', `(${axisText(s.stickRX)}, ${axisText(s.stickRY)})`],
      ['stats.controller.battery', battery],
      ['stats.controller.charger', charger],
      ['stats.controller.temperature', temperature],
      ['stats.controller.accelerometer', triple(s.accelX, s.accelY, s.accelZ)],
      ['stats.controller.gyroscope', triple(s.gyroX, s.gyroY, s.gyroZ)],
      ['stats.controller.magnetometer', triple(s.magnetometerX, s.magnetometerY, s.magnetometerZ)],
      ['stats.controller.error', s.error ? String(s.error) : ''],
    ]);
  }

  function mouseStatsText(stats) {
    const m = stats || {};
    return statLines([
      ['stats.mouse.movedPackets', String(m.movedPackets ?? 0)],
      ['stats.mouse.injectedMoves', String(m.injectedMoves ?? 0)],
      ['stats.mouse.gatedPackets', String(m.gatedPackets ?? 0)],
      ['stats.mouse.avgDispatchUs', fixed(m.averageDispatchUs, 2)],
      ['stats.mouse.maxDispatchUs', fixed(m.maxDispatchUs, 2)],
      ['stats.mouse.distanceLast', distanceText(m.lastDistance)],
      ['stats.mouse.distanceMin', distanceText(m.minDistance)],
      ['stats.mouse.distanceMax', distanceText(m.maxDistance)],
    ]);
  }

  function renderPairing(snapshot) {
    const pairing = isPlainObject(snapshot.pairing) ? snapshot.pairing : {};
    for (const side of SIDES) {
      const record = pairing[side];
      const node = $(`${side}Pairing`);
      let text;
      let invalid = false;
      if (!isPlainObject(record) || !record.paired) {
        text = t('pairing.notPaired');
      } else if (record.valid === true) {
        text = isAndroidHost() ? t('vexil.pairedValid') : t('pairing.pairedValid');
      } else {
        text = t('pairing.pairedInvalid');
        invalid = true;
      }
      setText(node, text);
      node.classList.toggle('pairing-invalid', invalid);
    }
    const toggle = $('autoConnectToggle');
    // A poll must not fight a user who is toggling the box.
    if (document.activeElement !== toggle) toggle.checked = pairing.autoConnect === true;
  }

  function renderNotice(snapshot) {
    const notice = snapshot.notice;
    if (!isPlainObject(notice)) return;
    const id = Number(notice.id) || 0;
    // The notice of the first state is only recorded: it was raised before this page existed.
    // Taking the baseline from the first state (not from the first non-zero id) keeps the first
    // notice raised while the page is open from being swallowed.
    if (!noticeBaselineTaken) {
      noticeBaselineTaken = true;
      lastNoticeId = id;
      return;
    }
    if (!id || id === lastNoticeId) return;
    if (notice.code === 'portSwitchFailed') {
      failedPortSwitch = { port: Number(notice.port), reason: notice.reason };
      if (portFollow && portFollow.port === failedPortSwitch.port) portFollow = null;
      showToast(portSwitchFailedText(notice.port, notice.reason), { error: true });
    } else if (notice.code) {
      const side = typeof notice.side === 'string' ? notice.side : '';
      showToast(t(`notice.${notice.code}`, { side: t(`side.${side}`, undefined, side) }, notice.code));
    }
    lastNoticeId = id;
  }

  function updateStateDisplays() {
    const snapshot = latestState;
    if (!snapshot) {
      for (const side of SIDES) renderBatteryPill($(`${side}BatteryPill`), null);
      if ($('packetLabDetails').open) resetPacketLab();
      if (serverUnreachable) renderReachability();
      return;
    }
    for (const side of SIDES) {
      const data = isPlainObject(snapshot[side]) ? snapshot[side] : {};
      renderStatusPill($(`${side}Status`), data.status);
      renderBatteryPill($(`${side}BatteryPill`), data);
      setText($(`${side}Name`), data.deviceName ? String(data.deviceName) : t('device.notConnected'));
      setText($(`${side}Stats`), controllerStatsText(data));
    }
    setText($('mouseStats'), mouseStatsText(snapshot.mouseStats));
    renderPairing(snapshot);
    renderNotice(snapshot);
    renderPacketLab();
    if (serverUnreachable) renderReachability();
  }

  // ---------- packet lab ----------

  function packetLabStrings() {
    return {
      noData: t('packetLab.noData'),
      bytesLabelFor: (n) => t('packetLab.bytesLabel', { n }),
      bytesLabel: t('packetLab.bytesLabel'),
      sectionHex: t('packetLab.sectionHex'),
      sectionValues: t('packetLab.sectionValues'),
      sectionBits: t('packetLab.sectionBits'),
      diffHint: t('packetLab.diffHint'),
      pinHint: t('packetLab.pinHint'),
    };
  }

  function resetPacketLab() {
    const lab = window.PacketLab;
    const mount = $('packetLabMount');
    mount.textContent = '';
    if (!lab) return;
    lab.invalidatePacketLabMount(mount);
    lab.clearSnapshots();
  }

  function renderPacketLab() {
    const lab = window.PacketLab;
    if (!lab || !$('packetLabDetails').open) return;
    if (!latestState) {
      resetPacketLab();
      return;
    }
    lab.syncPacketLab(
      $('packetLabMount'),
      `${t('side.left')} · ${t('device.left')}`,
      `${t('side.right')} · ${t('device.right')}`,
      isPlainObject(latestState.left) ? latestState.left : {},
      isPlainObject(latestState.right) ? latestState.right : {},
      packetLabStrings(),
    );
  }

  function onPacketLabToggle() {
    if ($('packetLabDetails').open) {
      if (window.PacketLab) window.PacketLab.clearSnapshots();
      renderPacketLab();
    } else {
      resetPacketLab();
    }
  }

  // ---------- static translations ----------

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

  // ---------- custom drop-down ----------

  const customSelectLists = new Set();
  const selectValueDescriptor = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value');
  let customSelectCount = 0;

  // A list that closes while it has the focus hands it back to its button, so that the keyboard
  // user stays where they were.
  function setSelectListOpen(entry, open) {
    if (!open && entry.list.contains(document.activeElement) && document.contains(entry.button)) {
      entry.button.focus({ preventScroll: true });
    }
    entry.list.hidden = !open;
    entry.button.setAttribute('aria-expanded', open ? 'true' : 'false');
  }

  function closeAllSelectLists(except) {
    for (const entry of Array.from(customSelectLists)) {
      if (!document.contains(entry.button)) {
        entry.list.remove();
        customSelectLists.delete(entry);
        continue;
      }
      if (entry !== except && !entry.list.hidden) setSelectListOpen(entry, false);
    }
  }

  function positionSelectList(entry) {
    const { button, list } = entry;
    const rect = button.getBoundingClientRect();
    entry.anchor = { left: rect.left, top: rect.top };
    const viewportHeight = window.innerHeight;
    const viewportWidth = window.innerWidth;
    const below = viewportHeight - rect.bottom - 8;
    const above = rect.top - 8;
    const upward = below < 160 && above > below;
    list.style.position = 'fixed';
    list.style.maxHeight = `${Math.max(120, upward ? above : below)}px`;
    list.style.minWidth = `${rect.width}px`;
    let left = rect.left;
    const width = list.offsetWidth;
    if (left + width > viewportWidth - 8) left = viewportWidth - 8 - width;
    list.style.left = `${Math.max(8, left)}px`;
    if (upward) {
      list.style.top = '';
      list.style.bottom = `${viewportHeight - rect.top + 4}px`;
    } else {
      list.style.bottom = '';
      list.style.top = `${rect.bottom + 4}px`;
    }
  }

  // A native pop-up does not follow a host frame rotated by 90 degrees, so selects get our own list.
  function enhanceSelectElement(select) {
    if (!select || select.dataset.customSelect) return;
    select.dataset.customSelect = '1';
    const wrapper = el('span', 'custom-select');
    select.parentNode.insertBefore(wrapper, select);
    wrapper.append(select);
    select.hidden = true;
    const id = `customSelect${++customSelectCount}`;
    const button = el('button', 'custom-select-btn');
    button.type = 'button';
    button.setAttribute('aria-haspopup', 'listbox');
    button.setAttribute('aria-expanded', 'false');
    button.setAttribute('aria-controls', `${id}List`);
    const label = el('span', 'custom-select-label');
    label.id = `${id}Value`;
    const arrow = el('span', 'custom-select-arrow', '▾');
    arrow.setAttribute('aria-hidden', 'true');
    button.append(label, arrow);
    wrapper.append(button);
    // Focus moves into the list while it is open; its options are pointed at, never focused.
    const list = el('div', 'custom-select-list');
    list.id = `${id}List`;
    list.setAttribute('role', 'listbox');
    list.tabIndex = -1;
    list.hidden = true;
    document.body.append(list);
    const entry = { select, button, list, current: -1 };
    customSelectLists.add(entry);

    const refreshLabel = () => {
      const option = select.options[select.selectedIndex];
      setText(label, option ? option.textContent : '');
      const name = select.getAttribute('aria-label');
      button.setAttribute('aria-label', name ? `${name}: ${label.textContent}` : label.textContent);
    };

    const choose = (value) => {
      setSelectListOpen(entry, false);
      if (select.value !== value) {
        select.value = value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }
      refreshLabel();
    };

    // The option the keyboard points at; it is kept in view inside the list.
    const pointAt = (index, reveal) => {
      const items = list.children;
      if (!items.length) return;
      const next = Math.max(0, Math.min(items.length - 1, index));
      if (items[entry.current]) items[entry.current].classList.remove('current');
      entry.current = next;
      const item = items[next];
      item.classList.add('current');
      list.setAttribute('aria-activedescendant', item.id);
      if (!reveal) return;
      if (item.offsetTop < list.scrollTop) list.scrollTop = item.offsetTop;
      else if (item.offsetTop + item.offsetHeight > list.scrollTop + list.clientHeight) {
        list.scrollTop = item.offsetTop + item.offsetHeight - list.clientHeight;
      }
    };

    const buildItems = () => {
      list.textContent = '';
      entry.current = -1;
      Array.from(select.options).forEach((option, index) => {
        const item = el('button', 'custom-select-item', option.textContent);
        item.type = 'button';
        item.id = `${id}Option${index}`;
        item.tabIndex = -1;
        item.dataset.value = option.value;
        item.setAttribute('role', 'option');
        const selected = option.value === select.value;
        item.setAttribute('aria-selected', selected ? 'true' : 'false');
        if (selected) item.classList.add('active');
        item.addEventListener('click', () => choose(option.value));
        item.addEventListener('mousemove', () => { if (entry.current !== index) pointAt(index, false); });
        list.append(item);
      });
    };

    const open = () => {
      closeAllSelectLists(entry);
      buildItems();
      const name = select.getAttribute('aria-label');
      const labelledBy = (button.getAttribute('aria-labelledby') || '').split(' ')[0];
      if (labelledBy) {
        list.removeAttribute('aria-label');
        list.setAttribute('aria-labelledby', labelledBy);
      } else {
        list.setAttribute('aria-label', name || label.textContent);
      }
      setSelectListOpen(entry, true);
      positionSelectList(entry);
      pointAt(select.selectedIndex, true);
      list.focus({ preventScroll: true });
    };

    button.addEventListener('click', () => {
      if (list.hidden) open();
      else setSelectListOpen(entry, false);
    });
    // Enter and Space click the button; the arrow keys (with or without Alt) open it too.
    button.addEventListener('keydown', (event) => {
      if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && list.hidden) {
        event.preventDefault();
        open();
      }
    });
    list.addEventListener('keydown', (event) => {
      const last = list.children.length - 1;
      switch (event.key) {
        case 'ArrowDown': pointAt(entry.current + 1, true); break;
        case 'ArrowUp':
          if (event.altKey) choose(list.children[entry.current].dataset.value);
          else pointAt(entry.current - 1, true);
          break;
        case 'PageDown': pointAt(entry.current + 10, true); break;
        case 'PageUp': pointAt(entry.current - 10, true); break;
        case 'Home': pointAt(0, true); break;
        case 'End': pointAt(last, true); break;
        case 'Enter':
        case ' ':
          if (list.children[entry.current]) choose(list.children[entry.current].dataset.value);
          break;
        case 'Escape': setSelectListOpen(entry, false); break;
        // Tab leaves from the button, as if the list had not been open.
        case 'Tab': setSelectListOpen(entry, false); return;
        default: return;
      }
      // Escape and the rest end here: an open editor must not close with the list.
      event.preventDefault();
      event.stopPropagation();
    });

    Object.defineProperty(select, 'value', {
      configurable: true,
      get() { return selectValueDescriptor.get.call(this); },
      set(value) {
        selectValueDescriptor.set.call(this, value);
        refreshLabel();
      },
    });
    refreshLabel();
  }

  function bindSelectListClosers() {
    document.addEventListener('click', (event) => {
      for (const entry of Array.from(customSelectLists)) {
        if (entry.button.contains(event.target) || entry.list.contains(event.target)) continue;
        if (!document.contains(entry.button)) {
          entry.list.remove();
          customSelectLists.delete(entry);
        } else if (!entry.list.hidden) {
          setSelectListOpen(entry, false);
        }
      }
    });
    window.addEventListener('resize', () => closeAllSelectLists(null));
    // A fixed list would part from its button once the page scrolls under it. A scroll event can
    // also arrive late for a scroll made before the list opened (a button scrolled into view and
    // clicked at once); a list whose button has not moved stays open then.
    window.addEventListener('scroll', (event) => {
      const target = event.target;
      for (const entry of customSelectLists) {
        if (target instanceof Node && entry.list.contains(target)) return;
      }
      for (const entry of Array.from(customSelectLists)) {
        if (entry.list.hidden) continue;
        const rect = entry.button.getBoundingClientRect();
        const anchor = entry.anchor;
        if (!anchor || Math.abs(rect.left - anchor.left) > 0.5 || Math.abs(rect.top - anchor.top) > 0.5) {
          closeAllSelectLists(null);
          return;
        }
      }
    }, true);
  }

  // ---------- controller scale ----------

  function updateControllerScale() {
    const stage = document.querySelector('.joy-stage');
    const width = stage && stage.clientWidth > 0 ? stage.clientWidth : window.innerWidth - 48;
    const scale = Math.min(0.85, Math.max(0.5, width / STAGE_WIDTH));
    document.documentElement.style.setProperty('--joy-scale', String(scale));
  }

  // ---------- embedded host ----------

  function applyEmbeddedUi() {
    if (embeddedUiApplied || !isEmbedded()) return;
    embeddedUiApplied = true;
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
    renderUnsavedMarker();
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

  // ---------- drawing ----------

  function buildController(side) {
    const joycon = el('div', `joycon ${side}`);
    const shell = el('div', 'shell');
    shell.setAttribute('aria-hidden', 'true');
    const part = (className, text) => shell.append(el('div', className, text));
    part('color-rail');
    part('sl-sr-btn sl');
    part('sl-sr-btn sr');
    part('optical-sensor');
    part('btn-lr-arc');
    part('btn-zlzr-outer');
    part('stick-base');
    part('stick-top');
    if (side === 'left') {
      part('btn-minus', '-');
      part('btn-face btn-up', '▲');
      part('btn-face btn-left', '◀');
      part('btn-face btn-right', '▶');
      part('btn-face btn-down', '▼');
      part('btn-capture');
    } else {
      part('btn-plus', '+');
      part('btn-face btn-x', 'X');
      part('btn-face btn-y', 'Y');
      part('btn-face btn-a', 'A');
      part('btn-face btn-b', 'B');
      part('btn-home', '⌂');
      part('btn-c', 'C');
    }
    joycon.append(shell);
    for (const spot of HOTSPOTS) {
      if (spot.side === side) joycon.append(buildHotspot(spot));
    }
    return joycon;
  }

  function buildHotspot(spot) {
    const button = el('button', 'hotspot');
    button.type = 'button';
    button.dataset.id = spot.id;
    const label = t(spot.labelKey);
    button.title = label;
    if (spot.cls) {
      button.classList.add(spot.cls);
    } else {
      button.classList.add(`shape-${spot.shape}`);
      button.style.left = `${spot.x}px`;
      button.style.top = `${spot.y}px`;
      button.style.width = `${spot.w}px`;
      button.style.height = `${spot.h}px`;
    }
    if (spot.type === 'stick') button.classList.add('hotspot-stick');
    if (spot.type === 'mouse') {
      button.classList.add('hotspot-mouse');
      button.append(el('span', 'mouse-icon'));
    }
    if (spot.id === selectedHotspotId) button.classList.add('active');
    button.addEventListener('click', () => openEditor(spot.id));
    fillHotspotBadges(button, spot);
    return button;
  }

  // ---------- hotspot badges: every hotspot's current action at a glance ----------

  const BADGE_MOUSE_KEYS = {
    mouse_left: 'hotspotBadge.mouseLeft',
    mouse_right: 'hotspotBadge.mouseRight',
    mouse_middle: 'hotspotBadge.mouseMiddle',
    mouse_wheel_up: 'hotspotBadge.wheelUp',
    mouse_wheel_down: 'hotspotBadge.wheelDown',
  };
  // Key names as keyboards print them; Space and Enter are words and are translated.
  const BADGE_KEY_TEXTS = {
    ESC: 'Esc', ESCAPE: 'Esc', TAB: 'Tab', CTRL: 'Ctrl', CONTROL: 'Ctrl', SHIFT: 'Shift', ALT: 'Alt',
    UP: '↑', DOWN: '↓', LEFT: '←', RIGHT: '→',
  };
  const BADGE_KEY_WORDS = { SPACE: 'hotspotBadge.space', ENTER: 'hotspotBadge.enter' };

  function shortKeyName(name) {
    const upper = name.toUpperCase();
    if (BADGE_KEY_WORDS[upper]) return t(BADGE_KEY_WORDS[upper]);
    return BADGE_KEY_TEXTS[upper] || upper;
  }

  // The badge text of an action id: "—" for none (and for a custom key without a name, which
  // does nothing either), a key as printed on a keyboard, a mouse button or wheel direction.
  function shortAction(action) {
    if (typeof action !== 'string' || action === '' || action === 'none' || action === 'key_custom') return '—';
    if (BADGE_MOUSE_KEYS[action]) return t(BADGE_MOUSE_KEYS[action]);
    if (action.startsWith(CUSTOM_PREFIX)) {
      const name = action.slice(CUSTOM_PREFIX.length);
      return name ? shortKeyName(name) : '—';
    }
    if (action.startsWith('key_')) return shortKeyName(action.slice(4));
    return action;
  }

  // The words a screen reader gives for an action.
  function fullAction(action) {
    if (typeof action !== 'string' || !action) return actionLabel('none');
    if (action.startsWith(CUSTOM_PREFIX)) return action.slice(CUSTOM_PREFIX.length) || actionLabel('none');
    return actionLabel(action);
  }

  // [slot, short text, whether it stands for no action] per badge, and the spoken description.
  function hotspotBadges(spot) {
    if (spot.type === 'mouse') {
      const on = readMouse(spot.side).enabled === true;
      const text = t(on ? 'hotspotBadge.mouseOn' : 'hotspotBadge.mouseOff');
      return { badges: [['main', text, !on]], description: `${t('mouseEditor.enableMapping')}: ${text}` };
    }
    if (spot.type === 'stick') {
      const stick = readStick(spot.side);
      const pressId = spot.side === 'left' ? 'L3' : 'R3';
      const press = readButtonAction(spot.side, pressId);
      const badges = DIRECTIONS.map((d) => [d.member, shortAction(stick[d.member]), shortAction(stick[d.member]) === '—']);
      const spoken = DIRECTIONS.map((d) => `${t(d.labelKey)}: ${fullAction(stick[d.member])}`);
      // The press shows in the middle only when it does something; the directions fill the rest.
      if (shortAction(press) !== '—') badges.push(['press', shortAction(press), false]);
      spoken.push(`${t('stickEditor.stickPress', { id: pressId })}: ${fullAction(press)}`);
      return { badges, description: spoken.join(', ') };
    }
    const action = readButtonAction(spot.side, spot.runtimeId);
    return { badges: [['main', shortAction(action), shortAction(action) === '—']], description: fullAction(action) };
  }

  // The name holds the badges as shown, so that what is seen is what is spoken (and what speech
  // control answers to); the description gives the actions in full words.
  function fillHotspotBadges(button, spot) {
    for (const old of button.querySelectorAll('.hotspot-badge, .hotspot-action')) old.remove();
    const { badges, description } = hotspotBadges(spot);
    for (const [slot, text, none] of badges) {
      const badge = el('span', `hotspot-badge hotspot-badge--${slot}${none ? ' hotspot-badge--none' : ''}`, text);
      badge.setAttribute('aria-hidden', 'true');
      badge.dataset.slot = slot;
      button.append(badge);
    }
    button.setAttribute('aria-label', `${t(spot.labelKey)}: ${badges.map(([, text]) => text).join(' ')}`);
    const spoken = el('span', 'hotspot-action', description);
    spoken.id = `hotspotAction-${spot.id}`;
    spoken.hidden = true;
    button.append(spoken);
    button.setAttribute('aria-describedby', spoken.id);
  }

  // Edits that do not rebuild the drawing (stick directions, the mouse switch) update the badges.
  function refreshHotspotBadges() {
    for (const button of document.querySelectorAll('#interactiveMapper .hotspot')) {
      const spot = findHotspot(button.dataset.id);
      if (spot) fillHotspotBadges(button, spot);
    }
  }

  function renderInteractiveMapper(force) {
    if (!latestConfig || !builtinDefaults) return;
    const key = JSON.stringify({
      selectedHotspotId,
      mapping: latestConfig.mapping,
      sticks: { left: readStick('left'), right: readStick('right') },
    });
    if (!force && key === lastRenderedVisualKey) return;
    const container = $('interactiveMapper');
    // A hotspot chosen from the keyboard is built again: the focus goes to its new self.
    const focused = container.contains(document.activeElement) ? document.activeElement.dataset.id : null;
    container.textContent = '';
    const stage = el('div', 'joy-stage');
    const row = el('div', 'joy-row');
    row.append(buildController('left'), buildController('right'));
    stage.append(row);
    container.append(stage);
    updateControllerScale();
    if (focused) {
      const again = container.querySelector(`.hotspot[data-id="${focused}"]`);
      if (again) again.focus({ preventScroll: true });
    }
    lastRenderedVisualKey = key;
  }

  // ---------- editor frame ----------

  function findHotspot(id) {
    return HOTSPOTS.find((spot) => spot.id === id) || null;
  }

  function openEditor(id) {
    selectedHotspotId = id;
    renderInteractiveMapper(true);
    renderEditor(true);
  }

  // The focus leaves a closing editor for the control that opened it.
  function closeEditor() {
    if (stopActivePageKeyListen) stopActivePageKeyListen();
    const closed = selectedHotspotId;
    const focusInEditor = $('editorModal').contains(document.activeElement) ||
      $('editorDock').contains(document.activeElement);
    selectedHotspotId = null;
    renderInteractiveMapper(true);
    renderEditor(true);
    if (!focusInEditor) return;
    const opener = closed === SERVER_SETTINGS_ID ? $('serverSettingsBtn')
      : document.querySelector(`#interactiveMapper .hotspot[data-id="${closed}"]`);
    if (opener) opener.focus({ preventScroll: true });
  }

  function showDockPlaceholder() {
    setText($('dockEditorKicker'), t('editor.kicker'));
    setText($('dockEditorTitle'), t('editor.selectPromptTitle'));
    const content = $('dockEditorContent');
    content.textContent = '';
    const body = el('p', 'muted editor-placeholder', t('editor.selectPromptBody'));
    body.dataset.i18n = 'editor.selectPromptBody';
    content.append(body);
  }

  function hideDialog() {
    const modal = $('editorModal');
    modal.classList.add('hidden');
    modal.setAttribute('aria-hidden', 'true');
    $('editorContent').textContent = '';
    document.body.classList.remove('modal-open');
  }

  function fillEditorFrame(kickerNode, titleNode, contentNode, descriptor) {
    setText(kickerNode, descriptor.kicker);
    setText(titleNode, descriptor.title);
    contentNode.textContent = '';
    contentNode.append(...descriptor.nodes);
  }

  function buildEditorDescriptor(id) {
    if (id === SERVER_SETTINGS_ID) return buildServerEditor();
    const spot = findHotspot(id);
    if (!spot) return null;
    if (spot.type === 'stick') return buildStickEditor(spot);
    if (spot.type === 'mouse') return buildMouseEditor(spot);
    return buildButtonEditor(spot);
  }

  function renderEditor(force) {
    if (!latestConfig || !builtinDefaults) return;
    if (selectedHotspotId && selectedHotspotId !== SERVER_SETTINGS_ID && !findHotspot(selectedHotspotId)) {
      selectedHotspotId = null;
    }
    if (!selectedHotspotId) {
      hideDialog();
      showDockPlaceholder();
      lastRenderedPopupKey = null;
      return;
    }
    const docked = DOCKED_QUERY.matches;
    const key = JSON.stringify({
      docked,
      selectedHotspotId,
      mouse: { left: readMouse('left'), right: readMouse('right') },
      server: latestConfig.server,
      mapping: latestConfig.mapping,
      sticks: { left: readStick('left'), right: readStick('right') },
    });
    if (!force && key === lastRenderedPopupKey) return;
    const descriptor = buildEditorDescriptor(selectedHotspotId);
    const modal = $('editorModal');
    if (docked) {
      hideDialog();
      fillEditorFrame($('dockEditorKicker'), $('dockEditorTitle'), $('dockEditorContent'), descriptor);
    } else {
      const wasHidden = modal.classList.contains('hidden');
      showDockPlaceholder();
      fillEditorFrame($('editorKicker'), $('editorTitle'), $('editorContent'), descriptor);
      modal.classList.remove('hidden');
      modal.setAttribute('aria-hidden', 'false');
      document.body.classList.add('modal-open');
      if (wasHidden) $('closeEditorBtn').focus({ preventScroll: true });
    }
    closeAllSelectLists(null);
    lastRenderedPopupKey = key;
  }

  // ---------- editor building blocks ----------

  function card(className) {
    return el('div', className ? `editor-card ${className}` : 'editor-card');
  }

  function chipRow(texts) {
    const row = el('div', 'chip-row');
    for (const text of texts) row.append(el('span', 'chip', text));
    return row;
  }

  let editorRowCount = 0;

  // The row's text names its input, or its drop-down together with the value the drop-down shows.
  function editorRow(labelText, ...controls) {
    const row = el('div', 'editor-row');
    const label = el('span', 'editor-row-label', labelText);
    label.id = `editorRowLabel${++editorRowCount}`;
    const holder = el('div', 'editor-row-control');
    holder.append(...controls);
    row.append(label, holder);
    const picker = holder.querySelector('.custom-select-btn');
    if (picker) {
      picker.setAttribute('aria-labelledby', `${label.id} ${picker.querySelector('.custom-select-label').id}`);
    } else {
      for (const input of holder.querySelectorAll('input')) input.setAttribute('aria-labelledby', label.id);
    }
    return row;
  }

  function rangeInput(spec, value) {
    const input = document.createElement('input');
    input.type = 'range';
    input.min = String(spec.min);
    input.max = String(spec.max);
    input.step = String(spec.step);
    input.value = String(value);
    return input;
  }

  function actionLabel(id) {
    if (id === 'none') return t('actions.none', undefined, id);
    const parts = id.split('_');
    const camel = parts[0] + parts.slice(1).map((p) => p.charAt(0).toUpperCase() + p.slice(1)).join('');
    return t(`actions.${camel}`, undefined, id);
  }

  // ---------- in-page key capture ----------

  function keyboardCodeToCustomToken(code) {
    if (typeof code !== 'string') return null;
    if (/^Key[A-Z]$/.test(code)) return code.slice(3);
    if (/^Digit[0-9]$/.test(code)) return code.slice(5);
    if (/^Numpad[0-9]$/.test(code)) return code.slice(6);
    if (/^F([1-9]|1[0-2])$/.test(code)) return code;
    const named = {
      Space: 'SPACE', Enter: 'ENTER', Escape: 'ESC', Tab: 'TAB',
      ArrowLeft: 'LEFT', ArrowRight: 'RIGHT', ArrowUp: 'UP', ArrowDown: 'DOWN',
      ControlLeft: 'CTRL', ControlRight: 'CTRL',
      ShiftLeft: 'SHIFT', ShiftRight: 'SHIFT',
      AltLeft: 'ALT', AltRight: 'ALT',
    };
    return Object.prototype.hasOwnProperty.call(named, code) ? named[code] : null;
  }

  function stopPageKeyListen() {
    if (stopActivePageKeyListen) stopActivePageKeyListen();
  }

  // The Android host shell reads these alerts as requests to show or hide its soft keyboard.
  function askHostKeyboard(command) {
    try {
      window.alert(command);
    } catch (err) {
      reportFailure('host keyboard request', err);
    }
  }

  function createActionEditor(currentValue, onChange) {
    stopPageKeyListen();
    let value = typeof currentValue === 'string' ? currentValue : 'none';
    const isCustomValue = () => value.startsWith(CUSTOM_PREFIX);
    const report = (next) => {
      value = next;
      onChange(next);
    };

    const wrapper = el('div', 'action-editor');
    const select = el('select', 'action-select');
    for (const id of actionIds) {
      const option = el('option', '', actionLabel(id));
      option.value = id;
      select.append(option);
    }
    const selected = isCustomValue() ? 'key_custom' : value;
    if (!Array.from(select.options).some((option) => option.value === selected)) {
      // An id the catalogue does not know is shown as it is rather than as another action.
      const option = el('option', '', selected);
      option.value = selected;
      select.append(option);
    }
    select.value = selected;

    const row = el('div', 'action-custom-row');
    const token = el('span', 'action-token');
    token.setAttribute('aria-live', 'polite');
    const showToken = (text) => {
      if (text) {
        token.textContent = text;
        token.classList.remove('muted');
      } else {
        token.textContent = '—';
        token.classList.add('muted');
      }
    };
    showToken(isCustomValue() ? value.slice(CUSTOM_PREFIX.length) : '');
    const listenButton = el('button', 'btn-secondary action-listen-btn', t('editor.listenKey'));
    listenButton.type = 'button';
    listenButton.setAttribute('aria-pressed', 'false');
    row.append(token, listenButton);
    let nativeButton = null;
    if (!isAndroidHost()) {
      nativeButton = el('button', 'btn-secondary action-native-btn', t('editor.captureKeyNative'));
      nativeButton.type = 'button';
      row.append(nativeButton);
    }
    const showRow = (visible) => { row.hidden = !visible; };
    showRow(select.value === 'key_custom');
    wrapper.append(select, row);

    let stopOwn = null;

    function startListening() {
      stopPageKeyListen();
      select.value = 'key_custom';
      showRow(true);
      wrapper.classList.add('action-editor--listening');
      listenButton.textContent = t('editor.listenKeyStop');
      listenButton.setAttribute('aria-pressed', 'true');
      showToast(t('editor.listenKeyHint'));
      const android = isAndroidHost();
      let armTimer = null;
      let onPointerDown = null;

      const onKeyDown = (event) => {
        event.preventDefault();
        event.stopPropagation();
        if (event.key === 'Escape' || event.code === 'Escape') {
          stop();
          return;
        }
        const captured = keyboardCodeToCustomToken(event.code);
        if (captured) {
          showToken(captured);
          report(CUSTOM_PREFIX + captured);
        } else {
          showToast(t('editor.listenKeyUnknownCode', { code: event.code }));
        }
        stop();
      };

      function stop() {
        if (stopActivePageKeyListen === stop) stopActivePageKeyListen = null;
        if (stopOwn === stop) stopOwn = null;
        window.removeEventListener('keydown', onKeyDown, true);
        clearTimeout(armTimer);
        if (onPointerDown) document.removeEventListener('pointerdown', onPointerDown, true);
        wrapper.classList.remove('action-editor--listening');
        listenButton.textContent = t('editor.listenKey');
        listenButton.setAttribute('aria-pressed', 'false');
        if (android) askHostKeyboard('HIDEKEYBOARD');
      }

      window.addEventListener('keydown', onKeyDown, true);
      if (android) {
        askHostKeyboard('SHOWKEYBOARD');
        armTimer = setTimeout(() => {
          onPointerDown = (event) => {
            if (!listenButton.contains(event.target)) stop();
          };
          document.addEventListener('pointerdown', onPointerDown, true);
        }, 0);
      }
      stopActivePageKeyListen = stop;
      stopOwn = stop;
    }

    async function captureFromSystem() {
      select.value = 'key_custom';
      showRow(true);
      stopPageKeyListen();
      nativeButton.disabled = true;
      showToast(t('editor.captureKeyWaiting'));
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), CAPTURE_ABORT_MS);
      try {
        const result = await api('/api/capture-key', { method: 'POST', signal: controller.signal });
        if (isPlainObject(result) && result.ok === true) {
          showToken(String(result.token || ''));
          report(String(result.action));
        } else {
          const code = isPlainObject(result) && typeof result.error === 'string' ? result.error : '';
          if (code === 'cancelled') {
            showToast(t('editor.captureKeyCancelled'));
          } else {
            const detail = code ? t(`editor.captureError.${code}`, undefined, code) : '';
            showToast(t('editor.captureKeyFailed', { detail }));
          }
        }
      } catch (err) {
        if (err && err.name === 'AbortError') showToast(t('editor.captureKeyAborted'));
        else showToast(t('editor.captureKeyFailed', { detail: err && err.message ? err.message : String(err) }));
      } finally {
        clearTimeout(timer);
        nativeButton.disabled = false;
      }
    }

    select.addEventListener('change', () => {
      stopPageKeyListen();
      if (select.value === 'key_custom') {
        showRow(true);
        if (isCustomValue()) report(value);
        return;
      }
      showRow(false);
      report(select.value);
    });
    listenButton.addEventListener('click', () => {
      if (stopOwn) stopOwn();
      else startListening();
    });
    if (nativeButton) nativeButton.addEventListener('click', captureFromSystem);

    enhanceSelectElement(select);
    return wrapper;
  }

  // ---------- editors ----------

  function buttonActionEditor(side, runtimeId) {
    return createActionEditor(readButtonAction(side, runtimeId), (action) => {
      makeButtonDraftPatch(side, runtimeId, action);
      renderInteractiveMapper(true);
    });
  }

  function buildButtonEditor(spot) {
    const box = card();
    box.append(chipRow([t('buttonEditor.mappingId', { runtimeId: spot.runtimeId })]));
    box.append(editorRow(t('buttonEditor.mappingAction'), buttonActionEditor(spot.side, spot.runtimeId)));
    return {
      kicker: t(spot.side === 'left' ? 'buttonEditor.kickerLeft' : 'buttonEditor.kickerRight'),
      title: t(spot.labelKey),
      nodes: [box],
    };
  }

  function buildStickEditor(spot) {
    const side = spot.side;
    const stick = readStick(side);
    const info = card('stick-info');
    const hint = el('p');
    hint.innerHTML = t('stickEditor.rangeHint');
    info.append(hint, chipRow([
      t('stickEditor.radialHysteresisTag'),
      t('stickEditor.angularHysteresisTag'),
      t('stickEditor.diagonalUnlockTag'),
    ]));

    const grid = card('stick-grid');
    const inputs = {};
    const outputs = {};
    // The numbers shown are the stored ones: a stored value between two slider steps (the
    // default deadzone 8000 with steps of 256) would otherwise be shown as the nearest step.
    const showValues = (values) => {
      for (const spec of STICK_RANGES) {
        const input = inputs[spec.member];
        if (spec.min === null) input.min = String(values.deadzone);
        input.value = String(values[spec.member]);
        setText(outputs[spec.member], String(values[spec.member]));
      }
    };
    for (const spec of STICK_RANGES) {
      const min = spec.min === null ? stick.deadzone : spec.min;
      const input = rangeInput({ ...spec, min }, stick[spec.member]);
      input.dataset.member = spec.member;
      const output = el('span', 'range-value', String(stick[spec.member]));
      output.dataset.valueOf = spec.member;
      input.addEventListener('input', () => setText(output, String(Number(input.value))));
      input.addEventListener('change', () => {
        const next = makeStickDraftPatch(side, { [spec.member]: Number(input.value) });
        // A raised deadzone pulls the unlock radius up with it; show what was stored.
        if (next) showValues(next);
      });
      inputs[spec.member] = input;
      outputs[spec.member] = output;
      grid.append(editorRow(t(spec.labelKey), input, output));
    }

    const actions = card('stick-actions');
    const pressId = side === 'left' ? 'L3' : 'R3';
    actions.append(editorRow(t('stickEditor.stickPress', { id: pressId }), buttonActionEditor(side, pressId)));
    for (const direction of DIRECTIONS) {
      const current = stick[direction.member];
      const editor = createActionEditor(typeof current === 'string' && current ? current : 'none', (action) => {
        makeStickDraftPatch(side, { [direction.member]: action });
        refreshHotspotBadges();
      });
      actions.append(editorRow(t(direction.labelKey), editor));
    }
    return {
      kicker: t(side === 'left' ? 'stickEditor.kickerLeft' : 'stickEditor.kickerRight'),
      title: t(spot.labelKey),
      nodes: [info, grid, actions],
    };
  }

  function checkbox(labelText, checked) {
    const label = el('label', 'toggle');
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.checked = checked;
    label.append(input, el('span', '', labelText));
    return { label, input };
  }

  function buildMouseEditor(spot) {
    const side = spot.side;
    const mouse = readMouse(side);
    const info = card('mouse-info');
    info.append(chipRow([t(side === 'left' ? 'mouseEditor.opticalTagLeft' : 'mouseEditor.opticalTagRight')]));

    const toggles = card('mouse-toggles');
    const grid = el('div', 'toggle-grid');
    const enabled = checkbox(t('mouseEditor.enableMapping'), mouse.enabled === true);
    const tiltScroll = checkbox(t('mouseEditor.opticalTiltScroll'), mouse.opticalTiltScroll === true && mouse.opticalTiltBlock !== true);
    const tiltBlock = checkbox(t('mouseEditor.opticalTiltBlock'), mouse.opticalTiltBlock === true);
    enabled.input.dataset.member = 'enabled';
    tiltScroll.input.dataset.member = 'opticalTiltScroll';
    tiltBlock.input.dataset.member = 'opticalTiltBlock';
    enabled.input.addEventListener('change', () => {
      makeMouseDraftPatch(side, { enabled: enabled.input.checked });
      refreshHotspotBadges();
    });
    // Scrolling on tilt and blocking on tilt exclude each other.
    tiltScroll.input.addEventListener('change', () => {
      if (tiltScroll.input.checked) {
        tiltBlock.input.checked = false;
        makeMouseDraftPatch(side, { opticalTiltScroll: true, opticalTiltBlock: false });
      } else {
        makeMouseDraftPatch(side, { opticalTiltScroll: false });
      }
    });
    tiltBlock.input.addEventListener('change', () => {
      if (tiltBlock.input.checked) {
        tiltScroll.input.checked = false;
        makeMouseDraftPatch(side, { opticalTiltBlock: true, opticalTiltScroll: false });
      } else {
        makeMouseDraftPatch(side, { opticalTiltBlock: false });
      }
    });
    grid.append(enabled.label, tiltScroll.label, tiltBlock.label);
    toggles.append(grid);

    const sliders = card('mouse-sliders');
    for (const spec of MOUSE_RANGES) {
      const start = Number(mouse[spec.member]);
      const input = rangeInput(spec, Number.isFinite(start) ? start : spec.min);
      input.dataset.member = spec.member;
      const output = el('span', 'range-value', spec.format(Number.isFinite(start) ? start : Number(input.value)));
      output.dataset.valueOf = spec.member;
      input.addEventListener('input', () => {
        const value = Number(input.value);
        setText(output, spec.format(value));
        makeMouseDraftPatch(side, { [spec.member]: value });
      });
      sliders.append(editorRow(t(spec.labelKey), input, output));
    }
    return {
      kicker: t(side === 'left' ? 'mouseEditor.kickerLeft' : 'mouseEditor.kickerRight'),
      title: t(spot.labelKey),
      nodes: [info, toggles, sliders],
    };
  }

  function buildServerEditor() {
    const box = card('server-editor');
    box.append(chipRow([t('serverEditor.localTag')]));
    const input = document.createElement('input');
    input.type = 'number';
    input.id = 'serverPortInput';
    input.min = '1';
    input.max = '65535';
    input.step = '1';
    input.value = String(normalizePort(latestConfig.server ? latestConfig.server.port : undefined));
    input.addEventListener('change', () => {
      const port = normalizePort(input.value);
      input.value = String(port);
      makeServerDraftPatch({ port });
    });
    box.append(editorRow(t('serverEditor.webPort'), input));
    return { kicker: t('serverEditor.kicker'), title: t('serverEditor.title'), nodes: [box] };
  }

  // ---------- actions ----------

  function guarded(what, fn) {
    return async (...args) => {
      try {
        await fn(...args);
      } catch (err) {
        reportFailure(what, err);
      }
    };
  }

  function bindActions() {
    $('languageSelect').addEventListener('change', () => {
      if (I18N) I18N.setLanguage($('languageSelect').value);
    });
    $('serverSettingsBtn').addEventListener('click', () => openEditor(SERVER_SETTINGS_ID));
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
      for (const config of [latestConfig, savedConfig]) {
        if (config) config.pairing = { ...(isPlainObject(config.pairing) ? config.pairing : {}), autoConnect: enabled };
      }
      renderUnsavedMarker();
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
    $('editorBackdrop').addEventListener('click', closeEditor);
    $('closeEditorBtn').addEventListener('click', closeEditor);
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      const openList = Array.from(customSelectLists).some((entry) => !entry.list.hidden);
      if (openList) {
        closeAllSelectLists(null);
        return;
      }
      if (selectedHotspotId) closeEditor();
    });
    DOCKED_QUERY.addEventListener('change', () => {
      lastRenderedPopupKey = null;
      renderEditor(true);
    });
    $('packetLabDetails').addEventListener('toggle', onPacketLabToggle);
    bindSelectListClosers();
  }

  // ---------- boot ----------

  async function boot() {
    updateControllerScale();
    window.addEventListener('resize', updateControllerScale);
    enhanceSelectElement($('languageSelect'));
    applyStaticTranslations();
    if (I18N) {
      I18N.subscribe(() => {
        applyStaticTranslations();
        renderOutputWarning();
        renderBluetoothWarning();
        renderUnsavedMarker();
        updateStateDisplays();
        renderInteractiveMapper(true);
        renderEditor(true);
      });
    }
    bindActions();
    try {
      await refreshUiSchema();
      await refreshConfig();
      initialDataPending = false;
    } catch (err) {
      reportFailure('loading the configuration', err);
    }
    await refreshState();
    if (!redirectInFlight) refreshTimer = setInterval(refreshState, POLL_INTERVAL_MS);
    refreshSystem();
  }

  boot();
})();
