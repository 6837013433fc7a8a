// The connection panel and the live status: status and battery pills, pairing, statistics, the
// warnings about the system's output and Bluetooth, the unreachable-server state, and the packet
// lab (window.PacketLab) while its card is open.
import { SIDES } from './controls.js';
import { $, setText } from './dom.js';
import { isAndroidHost, store, subscribe } from './store.js';
import { systemErrorText, t } from './translate.js';
import { isNumber, isPlainObject } from './values.js';

const STATUS_CLASSES = ['status-connected', 'status-connecting', 'status-disconnected', 'status-error', 'status-unknown',
  'status-unreachable'];
const BATTERY_CLASSES = ['battery-pill--idle', 'battery-pill--ok', 'battery-pill--mid', 'battery-pill--low', 'battery-pill--charging'];

// Without answers the last state stays on screen: the pills stop claiming a status and the
// statistics are marked as old.
function renderReachability() {
  const down = store.unreachable;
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

// With no output, controller input reaches no application; with no Bluetooth backend, no
// controller can connect.
function renderSystemWarnings() {
  renderOutputWarning();
  renderBluetoothWarning();
  renderConfigWarning();
}

// A configuration file the program could not read at start-up, or read without the parts it
// refused: what was lost from force and where the user's content went. The parts are the
// program's own words ("where: why").
function renderConfigWarning() {
  const config = isPlainObject(store.system) && isPlainObject(store.system.config) ? store.system.config : null;
  const node = $('configWarning');
  const reason = config ? String(config.reason || '').trim() : '';
  const dropped = config && Array.isArray(config.dropped) ? config.dropped.map(String) : [];
  node.hidden = !reason && dropped.length === 0;
  if (node.hidden) return;
  const keptAs = String(config.keptAs || '');
  if (!reason) {
    setText(node, t(keptAs ? 'configFile.partsDropped' : 'configFile.partsDroppedLeftAlone', { parts: dropped.join('; '), keptAs }));
    return;
  }
  const params = { path: String(config.unreadable || ''), reason, keptAs };
  setText(node, t(keptAs ? 'configFile.keptAside' : 'configFile.leftAlone', params));
}

function renderOutputWarning() {
  const output = isPlainObject(store.system) && isPlainObject(store.system.output) ? store.system.output : null;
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
  const ble = isPlainObject(store.system) && isPlainObject(store.system.ble) ? store.system.ble : null;
  const node = $('bluetoothWarning');
  node.hidden = !ble || ble.backend !== 'none';
  if (node.hidden) return;
  // The reason is a whole sentence; the warning sets it in parentheses mid-sentence, so its own
  // closing full stop goes.
  const reason = String(ble.reason || '').trim().replace(/\.$/, '');
  setText(node, t('bluetooth.noneWarning', { reason }));
}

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

// The steady level only drops while draining, where the voltage estimate swings with the load; a
// program from before it sends only the estimate.
function batteryPercent(side) {
  return isNumber(side.batteryLevel) ? side.batteryLevel : side.batteryPercentApprox;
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
  const percent = batteryPercent(side);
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
    const percent = batteryPercent(s);
    if (isNumber(percent)) battery += ` (~${percent}%, ${t('stats.controller.batteryEstimate')})`;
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

function updateStateDisplays() {
  const snapshot = store.state;
  if (!snapshot) {
    for (const side of SIDES) renderBatteryPill($(`${side}BatteryPill`), null);
    if ($('packetLabDetails').open) resetPacketLab();
    if (store.unreachable) renderReachability();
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
  renderPacketLab();
  if (store.unreachable) renderReachability();
}

// The packet lab.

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
  if (!store.state) {
    resetPacketLab();
    return;
  }
  lab.syncPacketLab(
    $('packetLabMount'),
    `${t('side.left')} · ${t('device.left')}`,
    `${t('side.right')} · ${t('device.right')}`,
    isPlainObject(store.state.left) ? store.state.left : {},
    isPlainObject(store.state.right) ? store.state.right : {},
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

export function mountStateView() {
  $('packetLabDetails').addEventListener('toggle', onPacketLabToggle);
  subscribe(['system', 'language'], renderSystemWarnings);
  subscribe(['unreachable'], renderReachability);
  subscribe(['state', 'language'], updateStateDisplays);
}
