'use strict';
// The translation tables and the lookup API of web/i18n.js, evaluated in a bare script context
// (the way a host shell evaluates the file), without a browser.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'i18n.js'), 'utf8');

const KEYS_BY_SECTION = {
  meta: 'title',
  app: 'tagline',
  language: 'label',
  toolbar: 'serverSettings saveApply export import unsavedChanges',
  prompt: 'holdSyncToConnect redirectingToNewPort portNotMoved',
  vexil: 'associate associateHint pairedValid connectGuide connectPairStarting connectPairHint connectPairStartFailed',
  device: 'left right notConnected',
  batteryPill: 'unavailable noVoltage charging',
  button: 'connect startConnect startConnectPair disconnect pair',
  pairing: 'autoConnect notPaired pairedValid pairedInvalid pairing pairSuccess pairFailed',
  notice: 'duplicateSameSide apkUpdateRequired associateFailed portSwitchFailed',
  section: 'interactiveMapping interactiveMappingHint realtimeStatus packetLab packetLabHint',
  packetLab: 'noData bytesLabel sectionHex sectionValues sectionBits diffHint pinHint',
  side: 'left right mouse',
  editor: 'kicker selectPromptTitle selectPromptBody close closeDialog listenKey listenKeyStop listenKeyHint ' +
    'listenKeyUnknownCode captureKeyNative captureKeyWaiting captureKeyCancelled captureKeyAborted captureKeyFailed',
  'editor.captureError': 'timeout hook_failed unsupported_key',
  buttonEditor: 'mappingId mappingAction kickerLeft kickerRight',
  stickEditor: 'rangeHint deadzone hysteresis diagonalUnlockRadius fourWayHysteresisDegrees ' +
    'eightWayHysteresisDegrees radialHysteresisTag angularHysteresisTag diagonalUnlockTag stickPress kickerLeft kickerRight',
  mouseEditor: 'opticalTagLeft opticalTagRight enableMapping baseSensitivity acceleration exponent maxGain ' +
    'distanceThreshold opticalTiltScroll opticalTiltBlock accelFlatMin tiltScrollSensitivity kickerLeft kickerRight',
  serverEditor: 'localTag webPort kicker title',
  // Which desktop notifications the program shows, and the program's fixed wording of why none can be.
  notifications: 'heading profile connection battery pairing batteryLowPercent unavailable noReason noSessionBus ' +
    'noServer windows unsupported',
  directions: 'up left down right',
  actions: 'none mouseLeft mouseRight mouseMiddle mouseWheelUp mouseWheelDown keySpace keyEnter keyEscape keyTab ' +
    'keyCtrl keyShift keyAlt keyUp keyDown keyLeft keyRight keyW keyA keyS keyD keyQ keyE keyR keyF key1 key2 key3 ' +
    'key4 key5 gyroHold gyroToggle keyCustom',
  hotspots: 'leftZl leftL leftMinus leftStick leftUp leftLeft leftRight leftDown leftCapture leftMouse leftSl leftSr ' +
    'rightZr rightR rightMouse rightPlus rightX rightY rightA rightB rightStick rightHome rightC rightSl rightSr',
  'stats.controller': 'status device packets rateHz avgIntervalMs buttonBits opticalDistance optical leftStick ' +
    'rightStick battery batteryEstimate batteryCurrent temperature temperatureRaw temperatureLeftNote ' +
    'temperatureSecondary temperatureSecondaryLeftNote magnetometer accelerometer gyroscope charger ' +
    'chargerConnected chargerDisconnected chargerBits error',
  'stats.mouse': 'movedPackets injectedMoves gatedPackets avgDispatchUs maxDispatchUs distanceLast distanceMin distanceMax',
  statusValue: 'connected disconnected connecting error',
  // Beyond the page's original table: the warnings shown when the program has no output or no
  // usable Bluetooth backend.
  output: 'noneWarning chosenNone noDisplay cannotOpenDisplay cannotOpenDevice detailSeparator',
  bluetooth: 'noneWarning',
  // A configuration file that could not be read at start-up, and a port browsers refuse.
  configFile: 'keptAside leftAlone partsDropped partsDroppedLeftAlone unsafePort',
  // What the page says about saving, an unreachable server and a port it could not move to.
  toast: 'saved replaceFailed saveFailed importUnreadable noAnswer',
  connection: 'unreachable statusUnreachable statsStale',
  systemError: 'addressInUse permissionDenied noSuchFile',
  // The short texts of the drawing's badges.
  hotspotBadge: 'mouseLeft mouseRight mouseMiddle wheelUp wheelDown space enter mouseOn mouseOff gyroHold gyroToggle macro',
  // The gyro mouse: its settings, live reading and calibrations.
  gyroEditor: 'title tag enable activation activationAlways activationHold activationToggle activationHoldHint ' +
    'activationToggleHint space spacePlayer spaceLocal spacePlayerHint spaceLocalHint horizontalAxis verticalAxis ' +
    'axisX axisY axisZ invertHorizontal invertVertical sensitivity curveHeading minSpeed minSensitivity maxSpeed ' +
    'maxSensitivity curveOn curveOff realWorldCalibration realWorldHint steadinessHeading steadinessHint tightening ' +
    'smoothing smoothingWindowMs unitPixels unitGameDegrees unitDps unitMs unitCounts liveHeading rate rateValue ' +
    'state atRest moving active inactive calibrationHeading biasMeasured biasNotMeasured scaleMeasured scaleDefault ' +
    'still stillHint turn turnHint finish cancel progress stillRunning turnRunning done failed notConnected ' +
    'unavailable refused notSaved',
  // Bindings: the kinds of an action, triggers, macro steps and ordered lists; layers, chords and
  // profiles.
  binding: 'kindGroup kindId kindCombo kindMacro kindLayer kindProfile tapAction holdAction doubleTapAction holdEnable ' +
    'holdMs doubleTapEnable doubleTapMs turbo turboRate perSecond toggle addKey comboKey addStep stepName stepKey ' +
    'stepText stepMoveX stepMoveY noLayers layerName layerMode layerHold layerToggle profileTarget profileNext ' +
    'profilePrevious macroSpoken layerHoldSpoken layerToggleSpoken profileSpoken stickDirection',
  'binding.step': 'tap press release text waitMs wheel move waitMsValue wheelValue',
  list: 'moveUp moveDown remove',
  layers: 'heading base manage kicker title hint none nameOf delete deleteNamed newName newPlaceholder add nameInvalid ' +
    'nameTaken tooMany mapHere fallsThrough fromBaseSpoken editingChip',
  chords: 'open kicker title hint item first second windowMs action add',
  profiles: 'heading manage kicker title live noLayer switched switchFailed unsavedBeforeSwitch saveAndSwitch ' +
    'discardAndSwitch cancelSwitch serverSwitched focusUnavailable focusNoReason focusLimited autoSwitch rulesHint fallback ' +
    'fallbackNone activeChip name nameOf duplicate duplicateOf copyName delete deleteOf rules noRules addRule addRuleOf ' +
    'removeRule removeRuleOf newName newPlaceholder newDefault addHint add nameInvalid nameTaken',
  // The active profile's output, and the program's fixed wording of why no gamepad can be made.
  gamepad: 'title output keyboardMouse keyboardMouseHint gamepadOnly gamepadOnlyHint both bothHint layout pair ' +
    'pairHint sideways sidewaysHint faceButtons position positionHint label labelHint unavailable error fallback cannotOpen ' +
    'adviceUdevRule adviceModule',
  // Why the focused window cannot be told, in the program's fixed wording.
  focus: 'noDisplay wayland cannotOpen lost noWake unsupported compositorGone compositorSilent noToplevels ' +
    'compositorLost compositorFinished kwinWaiting noSessionBus sessionBusLost onlyX11 noneActive gnomeWaiting ' +
    'gnomeDisabled gnomeNotLoaded gnomeFailed',
  'profiles.rule': 'windowClass title executable windowClassOf titleOf executableOf windowClassPlaceholder ' +
    'titlePlaceholder executablePlaceholder',
};
const EXPECTED_KEYS = Object.entries(KEYS_BY_SECTION)
  .flatMap(([section, names]) => names.split(' ').map((name) => `${section}.${name}`))
  .sort();

// The action catalogue of the configuration, in its order.
const CATALOGUE = ('none mouse_left mouse_right mouse_middle mouse_wheel_up mouse_wheel_down key_space key_enter ' +
  'key_escape key_tab key_ctrl key_shift key_alt key_up key_down key_left key_right key_w key_a key_s key_d key_q ' +
  'key_e key_r key_f key_1 key_2 key_3 key_4 key_5 gyro_hold gyro_toggle key_custom').split(' ');

// The page's rule for an action's label key.
function actionLabelKey(id) {
  if (id === 'none') return 'actions.none';
  const [first, ...rest] = id.split('_');
  return 'actions.' + first + rest.map((p) => p.charAt(0).toUpperCase() + p.slice(1)).join('');
}

// [key, English, Chinese]: texts other parts of the system (hosts, tests, users' habits) rely on.
const TELLING_VALUES = [
  ['meta.title', 'Joy-Con 2 Web GUI', 'Joy-Con 2 Web GUI'],
  ['prompt.holdSyncToConnect', 'Hold the Sync button (small side button) to connect', '长按 Sync 键(侧面小圆钮)来连接'],
  ['prompt.redirectingToNewPort', 'Port updated. Redirecting to {port}', '端口已更新，正在跳转到 {port}'],
  ['vexil.associateHint', 'Hold the Sync button, then pick the Joy-Con 2 in the system dialog', '长按 Sync 键后，请在系统弹框中选择 Joy-Con 2'],
  ['vexil.pairedValid', 'Saved. Hold Sync (small side button) to connect', '已保存，长按 Sync（侧面小圆钮）来连接'],
  ['vexil.connectPairStartFailed', 'Failed to start connection and pairing. Check the Tarnwick mapper service and try again.', '连接并配对启动失败，请确认 Tarnwick 映射服务可用后重试。'],
  ['batteryPill.unavailable', 'Battery —', '电池 —'],
  ['batteryPill.noVoltage', 'Battery: no mV', '电池 无读数'],
  ['batteryPill.charging', 'Charging', '充电中'],
  ['pairing.notPaired', 'Not paired', '未配对'],
  ['pairing.pairedValid', 'Paired to this PC (press any button to reconnect)', '已配对到本机（按任意键即可重连）'],
  ['pairing.pairedInvalid', 'Paired, but this PC\'s Bluetooth address changed — re-pair needed', '已配对，但本机蓝牙地址已变化，需重新配对'],
  ['pairing.pairFailed', 'Pairing failed: {detail}', '配对失败：{detail}'],
  ['notice.duplicateSameSide', 'A second {side} Joy-Con was detected and ignored (only one per side)', '检测到第二只{side} Joy-Con，已忽略（每侧仅支持一只）'],
  ['notice.associateFailed', 'Controller pairing failed. Please try again.', '手柄关联失败，请重试'],
  ['packetLab.noData', 'No data (disconnected or no valid packet yet)', '无数据（未连接或尚未收到有效包）'],
  ['packetLab.bytesLabel', '{n} bytes', '长度 {n} 字节'],
  ['editor.listenKeyHint', 'Press a key (Esc to cancel). Some browser shortcuts may be intercepted; try “Capture from OS” instead.', '请按键（Esc 取消）。部分浏览器快捷键可能被拦截，可改用「系统捕获」。'],
  ['editor.listenKeyUnknownCode', 'Unrecognized key: {code}. Type manually or use “Capture from OS”.', '无法从页面识别该键：{code}。可手动输入或使用「系统捕获」。'],
  ['editor.captureKeyWaiting', 'Waiting for a key… Press Esc to cancel (about 45s)', '正在等待键盘… 按 Esc 取消（约 45 秒内）'],
  ['editor.captureKeyCancelled', 'Cancelled', '已取消'],
  ['editor.captureKeyAborted', 'Request timed out or was aborted', '请求超时或已中断'],
  ['editor.captureKeyFailed', 'Capture failed: {detail}', '捕获失败：{detail}'],
  ['editor.captureError.timeout', 'Timed out', '等待超时'],
  ['editor.captureError.hook_failed', 'Keyboard hook could not be installed', '键盘钩子无法安装'],
  ['editor.captureError.unsupported_key', 'This key is not supported yet', '该键暂不支持'],
  ['buttonEditor.mappingId', 'Mapping ID: {runtimeId}', '映射 ID: {runtimeId}'],
  ['stickEditor.stickPress', 'Stick press ({id})', '摇杆按下（{id}）'],
  ['stickEditor.rangeHint',
    'Stick range: left <code>-32767</code> / center <code>0</code> / right <code>32767</code>, up <code>-32767</code> / center <code>0</code> / down <code>32767</code>.',
    '摇杆范围：左 <code>-32767</code> / 中 <code>0</code> / 右 <code>32767</code>，上 <code>-32767</code> / 中 <code>0</code> / 下 <code>32767</code>。'],
  ['statusValue.connected', 'connected', '已连接'],
  ['statusValue.disconnected', 'disconnected', '未连接'],
  ['statusValue.connecting', 'connecting', '尝试连接中'],
  ['statusValue.error', 'error', '错误'],
  ['actions.none', 'None', null],
  ['actions.mouseLeft', 'Mouse Left', null],
  ['actions.keySpace', 'Key Space', null],
  ['actions.keyW', 'Key W', null],
  ['actions.key1', 'Key 1', null],
  ['actions.keyCustom', 'Custom Key...', null],
  ['actions.gyroHold', 'Gyro (hold)', '陀螺仪（按住）'],
  ['actions.gyroToggle', 'Gyro (toggle)', '陀螺仪（切换）'],
  ['hotspots.leftZl', 'ZL Button', null],
  ['hotspots.leftStick', 'Left Stick', null],
  ['hotspots.leftMouse', 'Left Mouse', null],
  ['hotspots.rightMouse', 'Mouse Settings', null],
];

// Loads i18n.js into a fresh script context that looks like a page (or like a host shell when
// `tEnv` is given). `stored` is the remembered language; `storageThrows` makes storage unusable.
function load({ search = '', stored = null, language = 'en-US', tEnv, storageThrows = false, source = SOURCE } = {}) {
  const store = new Map(stored == null ? [] : [['joycon-webgui-language', stored]]);
  const localStorage = {
    getItem(k) { if (storageThrows) throw new Error('denied'); return store.has(k) ? store.get(k) : null; },
    setItem(k, v) { if (storageThrows) throw new Error('denied'); store.set(k, String(v)); },
  };
  const window = {};
  const sandbox = {
    window, localStorage, console, URLSearchParams,
    location: { search },
    navigator: { language, languages: language ? [language] : [] },
  };
  if (tEnv) sandbox.tEnv = tEnv;
  vm.runInNewContext(source, sandbox, { filename: 'i18n.js' });
  return { api: tEnv ? tEnv.tarnwickI18n : window.I18n, window, store };
}

// The tables themselves, read from the file (they are private to it).
function tables() {
  const match = SOURCE.match(/var TRANSLATIONS = (\{[\s\S]*?\n {2}\});/);
  assert.ok(match, 'TRANSLATIONS literal not found in i18n.js');
  return vm.runInNewContext(`(${match[1]})`);
}

function flatten(node, prefix = '', out = {}) {
  for (const [k, v] of Object.entries(node)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (v !== null && typeof v === 'object') flatten(v, key, out);
    else out[key] = v;
  }
  return out;
}

test('both languages hold exactly the 201 keys (and the additions), every one a non-empty text', () => {
  assert.equal(EXPECTED_KEYS.length, 496);
  const all = tables();
  assert.deepEqual(Object.keys(all).sort(), ['en', 'zh-CN']);
  for (const language of ['zh-CN', 'en']) {
    const flat = flatten(all[language]);
    assert.deepEqual(Object.keys(flat).sort(), EXPECTED_KEYS, `key set of ${language}`);
    for (const [key, value] of Object.entries(flat)) {
      assert.equal(typeof value, 'string', `${language} ${key}`);
      assert.ok(value.trim().length > 0, `${language} ${key} is empty`);
    }
  }
});

test('a key has the same placeholders in both languages', () => {
  const all = tables();
  const zh = flatten(all['zh-CN']);
  const en = flatten(all.en);
  const names = (text) => (text.match(/\{\w+\}/g) || []).sort();
  for (const key of EXPECTED_KEYS) assert.deepEqual(names(zh[key]), names(en[key]), key);
});

test('every catalogue action and every runtime notice and capture error has a label', () => {
  const { api } = load({ language: 'en' });
  const missing = '\u0000missing';
  for (const language of ['en', 'zh-CN']) {
    api.setLanguage(language);
    for (const id of CATALOGUE) assert.notEqual(api.t(actionLabelKey(id), undefined, missing), missing, id);
    for (const code of ['timeout', 'hook_failed', 'unsupported_key']) {
      assert.notEqual(api.t(`editor.captureError.${code}`, undefined, missing), missing, code);
    }
    for (const code of ['duplicateSameSide', 'portSwitchFailed']) {
      assert.notEqual(api.t(`notice.${code}`, undefined, missing), missing, code);
    }
  }
});

test('the telling values are verbatim', () => {
  const all = tables();
  const zh = flatten(all['zh-CN']);
  const en = flatten(all.en);
  for (const [key, english, chinese] of TELLING_VALUES) {
    assert.equal(en[key], english, `en ${key}`);
    if (chinese !== null) assert.equal(zh[key], chinese, `zh-CN ${key}`);
  }
  const identifiers = ['rateHz', 'avgIntervalMs', 'buttonBits', 'opticalDistance', 'leftStick', 'rightStick']
    .map((k) => `stats.controller.${k}`)
    .concat(['movedPackets', 'injectedMoves', 'gatedPackets', 'avgDispatchUs', 'maxDispatchUs',
      'distanceLast', 'distanceMin', 'distanceMax'].map((k) => `stats.mouse.${k}`));
  for (const key of identifiers) assert.match(en[key], /^[a-z0-9]+(_[a-z0-9]+)+$/, key);
  for (const sensor of ['accelerometer', 'gyroscope', 'magnetometer']) {
    assert.match(en[`stats.controller.${sensor}`], /0x[0-9a-f]{2}/, `${sensor} names its offset`);
  }
});

test('t fills in parameters, falls back to English, then to the fallback', () => {
  const { api } = load({ language: 'en' });
  const cases = [
    // [key, params, fallback, expected]
    ['prompt.redirectingToNewPort', { port: 18080 }, undefined, 'Port updated. Redirecting to 18080'],
    ['prompt.redirectingToNewPort', undefined, undefined, 'Port updated. Redirecting to '],
    ['prompt.redirectingToNewPort', { port: null }, undefined, 'Port updated. Redirecting to '],
    ['packetLab.bytesLabel', { n: 0 }, undefined, '0 bytes'],
    ['meta.title', { unused: 1 }, undefined, 'Joy-Con 2 Web GUI'],
    ['notice', undefined, undefined, 'notice'],
    ['notice', undefined, 'fallback', 'fallback'],
    ['stats.controller', undefined, 'fallback', 'fallback'],
    ['nowhere.at.all', undefined, undefined, 'nowhere.at.all'],
    ['nowhere', { a: 1 }, 'kept {a}', 'kept {a}'],
    ['meta.title.deeper', undefined, 'fb', 'fb'],
    ['toString', undefined, 'fb', 'fb'],
  ];
  for (const [key, params, fallback, expected] of cases) {
    assert.equal(api.t(key, params, fallback), expected, `t(${key})`);
  }
  api.setLanguage('zh-CN');
  assert.equal(api.t('prompt.redirectingToNewPort', { port: 80 }), '端口已更新，正在跳转到 80');

  // A key that only English has is shown in English in Chinese mode.
  const trimmed = SOURCE.replace("pairFailed: '配对失败：{detail}'", "unusedKey: '—'");
  assert.notEqual(trimmed, SOURCE);
  const { api: partial } = load({ language: 'zh-CN', source: trimmed });
  assert.equal(partial.getLanguage(), 'zh-CN');
  assert.equal(partial.t('pairing.pairFailed', { detail: 'x' }), 'Pairing failed: x');
});

test('the language at load: query parameter, stored choice, browser language, Chinese', () => {
  const cases = [
    // [situation, expected]
    [{ search: '?lang=en', stored: 'zh-CN', language: 'zh-CN' }, 'en'],
    [{ search: '?lang=zh-TW', stored: 'en' }, 'zh-CN'],
    [{ search: '?editor=1&lang=ZH', stored: 'en' }, 'zh-CN'],
    [{ search: '?lang=', stored: 'en', language: 'zh-CN' }, 'en'],
    [{ stored: 'fr', language: 'zh-CN' }, 'en'],
    [{ stored: 'zh-HK', language: 'en-US' }, 'zh-CN'],
    [{ language: 'zh-SG' }, 'zh-CN'],
    [{ language: 'de-DE' }, 'en'],
    [{ language: '' }, 'zh-CN'],
    [{ language: '', storageThrows: true }, 'zh-CN'],
    [{ language: 'en-GB', storageThrows: true }, 'en'],
  ];
  for (const [situation, expected] of cases) {
    assert.equal(load(situation).api.getLanguage(), expected, JSON.stringify(situation));
  }
  const { api, store } = load({ search: '?lang=en' });
  assert.deepEqual([...api.getSupportedLanguages()], ['zh-CN', 'en']);
  assert.equal(store.size, 0, 'choosing at load stores nothing');
});

test('setLanguage normalises, stores, tells every listener once, and nothing when unchanged', () => {
  const { api, store } = load({ language: 'zh-CN' });
  const calls = [];
  const stopFirst = api.subscribe((l) => calls.push(['first', l]));
  api.subscribe(() => { throw new Error('a broken listener'); });
  api.subscribe((l) => calls.push(['last', l]));
  const originalError = console.error;
  console.error = () => {};
  try {
    assert.equal(api.setLanguage('zh-CN'), 'zh-CN');
    assert.deepEqual(calls, []);
    assert.equal(store.size, 0);

    assert.equal(api.setLanguage('EN-gb'), 'en');
    assert.deepEqual(calls, [['first', 'en'], ['last', 'en']]);
    assert.equal(store.get('joycon-webgui-language'), 'en');
    assert.equal(api.t('button.startConnect'), 'Start Connecting');

    assert.equal(api.setLanguage('fr'), 'en');
    assert.equal(calls.length, 2, 'fr normalises to the current language');

    stopFirst();
    stopFirst();
    api.setLanguage('zh');
    assert.deepEqual(calls.slice(2), [['last', 'zh-CN']]);
    assert.equal(store.get('joycon-webgui-language'), 'zh-CN');
  } finally {
    console.error = originalError;
  }
});

test('inside a host environment the API goes to tEnv and the window is untouched', () => {
  const tEnv = {};
  const { api, window } = load({ tEnv, language: 'en' });
  assert.equal(typeof api.t, 'function');
  assert.equal(window.I18n, undefined);
  assert.equal(api.t('side.mouse'), 'Mouse');
});
