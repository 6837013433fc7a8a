/* Packet lab: the last raw input report of each side as a hex dump, a table of every little-endian
 * reading and a bit grid. Changes flash red and fade; pinned cells and rows stay calm (green).
 * The DOM of a side is built once and afterwards only patched. A module, so that it shares the
 * page's DOM helpers; window.PacketLab is its interface to the page and the tests. */
import { el, nextId, setAttr, setClass, setHidden, setText } from './dom.js';

const MOUNT_MARKER = 'data-packet-lab-init';
const DECAY_ATTR = 'data-pl-decay';
const DECAY_ROW_ATTR = 'data-pl-decay-row';
const DECAY_MS = 10000;
const DECAY_TICK_MS = 80;
const PIN_CLASS = 'packet-lab-pin';
const SIDES = ['left', 'right'];
const VALUE_COLUMNS = ['u8', 'i8', 'u16', 'i16', 'u32', 'i32'];

// What is known about the report layout. Only the ranges are used (to tint hinted bytes);
// the labels are notes for whoever reads this file.
const PACKET_FIELD_HINTS = Object.freeze([
  { start: 0x00, len: 4, label: 'packet id / sequence (u32 LE)' },
  { start: 0x07, len: 1, label: 'power byte: bits 7-6 are 0 while charging (chargerBits67, chargerCableConnected)' },
  { start: 0x03, len: 3, label: 'right buttons as decoded (24 bits at 3)' },
  { start: 0x04, len: 3, label: 'left buttons as decoded (24 bits at 4)' },
  { start: 0x04, len: 4, label: 'buttons (u32 LE)' },
  { start: 0x08, len: 3, label: 'left stick, 12-bit packed' },
  { start: 0x0a, len: 3, label: 'left stick as decoded (10)' },
  { start: 0x0b, len: 3, label: 'right stick (meaningless on the left controller)' },
  { start: 0x0d, len: 3, label: 'right stick as decoded (13)' },
  { start: 0x0e, len: 2, label: 'bytes 14-15, the end of the right stick as decoded (13-15); not an optical reading' },
  { start: 0x10, len: 4, label: 'optical X (s16 at 16) and optical Y (s16 at 18), as decoded' },
  { start: 0x14, len: 2, label: 'unknown 16-bit mouse value' },
  { start: 0x16, len: 2, label: 'optical distance (u16); the mouse gate compares all 16 bits' },
  { start: 0x19, len: 2, label: 'magnetometer X (s16)' },
  { start: 0x1b, len: 2, label: 'magnetometer Y (s16)' },
  { start: 0x1d, len: 2, label: 'magnetometer Z (s16)' },
  { start: 0x1f, len: 2, label: 'battery voltage, mV (u16)' },
  { start: 0x22, len: 2, label: 'battery current (s16), about 1/100 mA' },
  { start: 0x24, len: 6, label: 'filler up to the motion block' },
  { start: 0x2c, len: 2, label: 'left: primary temperature-related raw value (larger is hotter)' },
  { start: 0x2e, len: 2, label: 'right: temperature (s16), about 25 + raw / 127 degC' },
  { start: 0x2e, len: 2, label: 'left: secondary thermal or status value' },
  { start: 0x30, len: 2, label: 'accelerometer X' },
  { start: 0x32, len: 2, label: 'accelerometer Y' },
  { start: 0x34, len: 2, label: 'accelerometer Z' },
  { start: 0x36, len: 2, label: 'gyroscope X' },
  { start: 0x38, len: 2, label: 'gyroscope Y' },
  { start: 0x3a, len: 2, label: 'gyroscope Z' },
  { start: 0x3c, len: 1, label: 'analogue trigger L, if present' },
  { start: 0x3d, len: 1, label: 'analogue trigger R, if present' },
  { start: 0x2a, len: 18, label: 'motion block: time stamp, temperature, accelerometer, gyroscope' }
].map(Object.freeze));

const hintedOffsets = (function () {
  var marks = [];
  PACKET_FIELD_HINTS.forEach(function (hint) {
    for (var i = hint.start; i < hint.start + hint.len; i++) marks[i] = true;
  });
  return marks;
})();

function isHinted(offset) {
  return hintedOffsets[offset] === true;
}

const lastSnapshotBySide = { left: null, right: null };
const lastRenderedBySide = { left: null, right: null };
const decayTimeBySide = { left: new Map(), right: new Map() };
const decayMountNodes = new Set();
// Every element that shows a tint, with its side's decay map: the ticker visits these and the
// live keys only, never the whole tables.
const paintedNodes = new Map();
// The decay ticker: its interval while a mount is registered, and the frame it has asked for.
const ticker = { intervalId: null, framePending: false, frameCount: 0 };

function now() {
  return Date.now();
}

// ---- small helpers ----

function withPin(node, className) {
  return node.classList.contains(PIN_CLASS) ? className + ' ' + PIN_CLASS : className;
}

function hex2(value) {
  return (value < 16 ? '0' : '') + value.toString(16);
}

function hex4(value) {
  return ('000' + value.toString(16)).slice(-4);
}

// ---- decay painting ----

function setPaint(node, background, shadow, map) {
  if (background || shadow) paintedNodes.set(node, map);
  else paintedNodes.delete(node);
  if (node._plBackground !== background) {
    node.style.backgroundColor = background;
    // The text on a tint turns white: the muted and light greys would not stand out from red.
    if (!background !== !node._plBackground) node.toggleAttribute('data-pl-lit', !!background);
    node._plBackground = background;
  }
  if (node._plShadow !== shadow) {
    node.style.boxShadow = shadow;
    node._plShadow = shadow;
  }
}

function clearPaint(node) {
  if (node._plBackground || node._plShadow) setPaint(node, '', '', null);
}

function isCalmedByPin(node) {
  if (node.classList.contains(PIN_CLASS)) return true;
  var row = node.parentElement;
  return !!(row && row.tagName === 'TR' && row.classList.contains(PIN_CLASS));
}

// The fade runs in steps of 1/FADE_STEPS (200 ms): a tint's style is rewritten 5 times a second
// rather than at every tick, which is most of what an open lab costs, and the steps (about 0.01
// of alpha) are too small to see. The texts of every step are made once.
const FADE_STEPS = 50;
const fadeStyles = (function () {
  var styles = [];
  for (var step = 0; step <= FADE_STEPS; step++) {
    var s = step / FADE_STEPS;
    styles.push({
      cellBackground: 'rgba(248, 113, 113, ' + (0.1 + 0.52 * s).toFixed(3) + ')',
      cellRing: 'inset 0 0 0 1px rgba(220, 38, 38, ' + (0.12 + 0.48 * s).toFixed(3) + ')',
      rowBar: 'inset 4px 0 0 rgba(239, 68, 68, ' + (0.22 + 0.72 * s).toFixed(3) + ')'
    });
  }
  return styles;
})();

// The fade step of a key's tint (1 when fresh), or -1 when it has none (expired keys are
// forgotten).
function decayStep(map, key, time) {
  if (!key || !map.has(key)) return -1;
  var age = time - map.get(key);
  if (age >= DECAY_MS) {
    map.delete(key);
    return -1;
  }
  return Math.ceil((1 - Math.max(0, age) / DECAY_MS) * FADE_STEPS);
}

function paintCell(node, map, time) {
  var step = decayStep(map, node.getAttribute(DECAY_ATTR), time);
  if (step < 0 || isCalmedByPin(node)) {
    clearPaint(node);
    return;
  }
  setPaint(node, fadeStyles[step].cellBackground, fadeStyles[step].cellRing, map);
}

function paintRow(node, map, time) {
  var step = decayStep(map, node.getAttribute(DECAY_ROW_ATTR), time);
  if (step < 0 || node.classList.contains(PIN_CLASS)) {
    clearPaint(node);
    return;
  }
  setPaint(node, '', fadeStyles[step].rowBar, map);
}

function paintNode(node, map, time) {
  if (node.hasAttribute(DECAY_ROW_ATTR)) paintRow(node, map, time);
  else paintCell(node, map, time);
}

// Decay key -> element of one side, rebuilt after rows or keys were added or removed.
function decayIndexOf(sideEl) {
  var parts = partsOf(sideEl);
  if (!parts.index) {
    parts.index = new Map();
    var nodes = sideEl.querySelectorAll('[' + DECAY_ATTR + '],[' + DECAY_ROW_ATTR + ']');
    for (var i = 0; i < nodes.length; i++) {
      parts.index.set(nodes[i].getAttribute(DECAY_ATTR) || nodes[i].getAttribute(DECAY_ROW_ATTR), nodes[i]);
    }
  }
  return parts.index;
}

// Repaints the live tints of a side; everything else it shows is already calm.
function paintSide(sideEl, map, time) {
  var index = decayIndexOf(sideEl);
  map.forEach(function (stamp, key) {
    var node = index.get(key);
    if (!node) return;
    node._plFrame = ticker.frameCount;
    paintNode(node, map, time);
  });
}

function paintRowWithCells(row, map, time) {
  if (row.hasAttribute(DECAY_ROW_ATTR)) paintRow(row, map, time);
  for (var i = 0; i < row.cells.length; i++) {
    if (row.cells[i].hasAttribute(DECAY_ATTR)) paintCell(row.cells[i], map, time);
  }
}

function sideKeyOf(sideEl) {
  return sideEl.dataset.plSide === 'right' ? 'right' : 'left';
}

function paintFrame() {
  ticker.framePending = false;
  ticker.frameCount++;
  var time = now();
  decayMountNodes.forEach(function (mount) {
    var sides = mount.querySelectorAll('.packet-lab-side');
    for (var i = 0; i < sides.length; i++) {
      paintSide(sides[i], decayTimeBySide[sideKeyOf(sides[i])], time);
    }
  });
  // Tints whose key expired or was forgotten (cleared snapshots, another mount) are removed.
  paintedNodes.forEach(function (map, node) {
    if (node._plFrame === ticker.frameCount) return;
    if (node.isConnected) paintNode(node, map, time);
    else paintedNodes.delete(node);
  });
}

// The tick only asks for a frame: the writes land together right before rendering, and a
// hidden page (no frames) does no painting at all.
function decayTick() {
  decayMountNodes.forEach(function (mount) {
    if (!mount.isConnected) unregisterMount(mount);
  });
  if (decayMountNodes.size === 0 || ticker.framePending) return;
  ticker.framePending = true;
  requestAnimationFrame(paintFrame);
}

function registerMount(mount) {
  decayMountNodes.add(mount);
  if (ticker.intervalId === null) ticker.intervalId = setInterval(decayTick, DECAY_TICK_MS);
}

function unregisterMount(mount) {
  decayMountNodes.delete(mount);
  if (decayMountNodes.size === 0 && ticker.intervalId !== null) {
    clearInterval(ticker.intervalId);
    ticker.intervalId = null;
    paintedNodes.forEach(function (map, node) {
      if (!node.isConnected) paintedNodes.delete(node);
    });
  }
}

function decayKeyOffset(key) {
  var start = key.indexOf(':') + 1;
  return parseInt(key.slice(start), 10);
}

function dropDecayKeysFrom(map, length) {
  Array.from(map.keys()).forEach(function (key) {
    if (!(decayKeyOffset(key) < length)) map.delete(key);
  });
}

// ---- building ----

function headRow(labels) {
  var thead = el('thead');
  var tr = el('tr');
  labels.forEach(function (label) { tr.appendChild(el('th', null, label)); });
  thead.appendChild(tr);
  return thead;
}

// A block scrolls on its own, so it takes the focus: the keyboard scrolls it as well.
function block(kind, title, table) {
  var section = el('section', 'packet-lab-block packet-lab-block--' + kind);
  var heading = el('h4', 'packet-lab-block-title', title);
  heading.id = nextId('packetLabBlock');
  section.tabIndex = 0;
  section.setAttribute('aria-labelledby', heading.id);
  section.appendChild(heading);
  section.appendChild(table);
  return section;
}

function buildSideShell(sideKey, strings) {
  strings = strings || {};
  var side = el('div', 'packet-lab-side');
  side.dataset.plSide = sideKey;
  side.appendChild(el('h3', 'packet-lab-heading'));
  side.appendChild(el('p', 'packet-lab-meta muted'));
  side.appendChild(el('p', 'packet-lab-nodata muted', strings.noData || ''));

  var stack = el('div', 'packet-lab-stack');
  stack.hidden = true;

  var hexTable = el('table', 'packet-hex-table');
  var colgroup = el('colgroup');
  colgroup.appendChild(el('col', 'packet-hex-col-off'));
  for (var c = 0; c < 16; c++) colgroup.appendChild(el('col', 'packet-hex-col-byte'));
  hexTable.appendChild(colgroup);
  hexTable.appendChild(headRow(['off'].concat('0123456789abcdef'.split(''))));
  hexTable.appendChild(el('tbody', 'packet-hex-tbody'));
  stack.appendChild(block('hex', strings.sectionHex || 'Hex', hexTable));

  var valueTable = el('table', 'packet-lab-table');
  valueTable.appendChild(headRow(['off'].concat(VALUE_COLUMNS)));
  valueTable.appendChild(el('tbody', 'packet-value-tbody'));
  stack.appendChild(block('values', strings.sectionValues || 'Values', valueTable));

  var bitTable = el('table', 'packet-bit-table');
  bitTable.appendChild(headRow(['off', 'b7', 'b6', 'b5', 'b4', 'b3', 'b2', 'b1', 'b0', 'hex']));
  bitTable.appendChild(el('tbody', 'packet-bit-tbody'));
  stack.appendChild(block('bits', strings.sectionBits || 'Bits', bitTable));

  side.appendChild(stack);
  if (strings.diffHint) side.appendChild(el('p', 'packet-lab-diff-hint muted', strings.diffHint));
  if (strings.pinHint) side.appendChild(el('p', 'packet-lab-pin-hint muted', strings.pinHint));

  side.addEventListener('click', onSideClick);
  return side;
}

function partsOf(sideEl) {
  if (!sideEl._pl) {
    sideEl._pl = {
      heading: sideEl.querySelector('.packet-lab-heading'),
      meta: sideEl.querySelector('.packet-lab-meta'),
      noData: sideEl.querySelector('.packet-lab-nodata'),
      stack: sideEl.querySelector('.packet-lab-stack'),
      hexBody: sideEl.querySelector('.packet-hex-table tbody'),
      valueBody: sideEl.querySelector('.packet-lab-table tbody'),
      bitBody: sideEl.querySelector('.packet-bit-table tbody')
    };
  }
  return sideEl._pl;
}

// Adds or removes rows so that the body has `count` of them, each made by `makeRow`.
function fitRows(tbody, count, makeRow) {
  while (tbody.rows.length > count) tbody.deleteRow(-1);
  while (tbody.rows.length < count) tbody.appendChild(makeRow(tbody.rows.length));
}

function makeCells(tr, count, className) {
  for (var i = 0; i < count; i++) tr.appendChild(el('td', className));
  return tr;
}

// ---- patching ----

function touch(map, key, changed, time) {
  if (changed) map.set(key, time);
}

function patchHexByte(cell, i, bytes, changed, map, time) {
  setText(cell, hex2(bytes[i]));
  setClass(cell, withPin(cell, isHinted(i) ? 'packet-byte packet-byte--hint' : 'packet-byte'));
  setAttr(cell, DECAY_ATTR, 'h:' + i);
  touch(map, 'h:' + i, changed[i], time);
  paintCell(cell, map, time);
}

// offsets: the bytes to visit when the length is unchanged, or null for all of them.
function patchHex(tbody, bytes, changed, map, time, offsets) {
  if (offsets) {
    offsets.forEach(function (i) {
      patchHexByte(tbody.rows[i >> 4].cells[(i & 15) + 1], i, bytes, changed, map, time);
    });
    return;
  }
  fitRows(tbody, Math.ceil(bytes.length / 16), function () {
    var tr = el('tr', 'packet-hex-row');
    tr.appendChild(el('td', 'packet-off packet-hex-off'));
    return makeCells(tr, 16);
  });
  for (var r = 0; r < tbody.rows.length; r++) {
    var row = tbody.rows[r];
    setText(row.cells[0], hex4(r * 16));
    for (var c = 0; c < 16; c++) {
      var cell = row.cells[c + 1];
      var i = r * 16 + c;
      if (i >= bytes.length) {
        var key = cell.getAttribute(DECAY_ATTR);
        if (key) map.delete(key);
        setText(cell, '');
        setClass(cell, '');
        cell.removeAttribute(DECAY_ATTR);
        clearPaint(cell);
        continue;
      }
      patchHexByte(cell, i, bytes, changed, map, time);
    }
  }
}

function readings(bytes, off) {
  var b0 = bytes[off];
  var out = [b0, (b0 << 24) >> 24, '\u2014', '\u2014', '\u2014', '\u2014'];
  if (off + 2 <= bytes.length) {
    var u16 = b0 | (bytes[off + 1] << 8);
    out[2] = u16;
    out[3] = (u16 << 16) >> 16;
  }
  if (off + 4 <= bytes.length) {
    var i32 = b0 | (bytes[off + 1] << 8) | (bytes[off + 2] << 16) | (bytes[off + 3] << 24);
    out[4] = i32 >>> 0;
    out[5] = i32;
  }
  return out;
}

function anyChanged(changed, from, count, length) {
  if (from + count > length) return false;
  for (var i = from; i < from + count; i++) if (changed[i]) return true;
  return false;
}

// Calls visit(i) for each given offset, or for every offset below length.
function eachOffset(offsets, length, visit) {
  if (offsets) offsets.forEach(visit);
  else for (var i = 0; i < length; i++) visit(i);
}

function patchValues(tbody, bytes, changed, map, time, offsets) {
  fitRows(tbody, bytes.length, function () {
    var tr = el('tr');
    tr.appendChild(el('td', 'packet-off'));
    return makeCells(tr, 6);
  });
  eachOffset(offsets, bytes.length, function (off) {
    var row = tbody.rows[off];
    var values = readings(bytes, off);
    var c8 = changed[off];
    var c16 = anyChanged(changed, off, 2, bytes.length);
    var c32 = anyChanged(changed, off, 4, bytes.length);
    var columnChanged = [c8, c8, c16, c16, c32, c32];

    setClass(row, withPin(row, isHinted(off) ? 'packet-value-row packet-row--hint' : 'packet-value-row'));
    setAttr(row, DECAY_ROW_ATTR, 'vl:' + off);
    touch(map, 'vl:' + off, c8 || c16 || c32, time);

    var offCell = row.cells[0];
    setText(offCell, '0x' + off.toString(16));
    setAttr(offCell, DECAY_ATTR, 'vo:' + off);
    touch(map, 'vo:' + off, c8, time);

    for (var j = 0; j < 6; j++) {
      var cell = row.cells[j + 1];
      var key = 'v:' + off + ':' + j;
      setText(cell, String(values[j]));
      setAttr(cell, DECAY_ATTR, key);
      touch(map, key, columnChanged[j], time);
    }
    paintRowWithCells(row, map, time);
  });
}

function patchBits(tbody, bytes, changed, flipped, map, time, offsets) {
  fitRows(tbody, bytes.length, function () {
    var tr = el('tr');
    tr.appendChild(el('td', 'packet-off'));
    makeCells(tr, 8);
    var hexCell = el('td', 'packet-bit-hex');
    hexCell.appendChild(el('code'));
    tr.appendChild(hexCell);
    return tr;
  });
  eachOffset(offsets, bytes.length, function (i) {
    var row = tbody.rows[i];
    var value = bytes[i];

    setClass(row, withPin(row, isHinted(i) ? 'packet-bit-row packet-bit-row--hint' : 'packet-bit-row'));
    setAttr(row, DECAY_ROW_ATTR, 'bl:' + i);
    touch(map, 'bl:' + i, changed[i], time);

    var offCell = row.cells[0];
    setText(offCell, '0x' + i.toString(16));
    setAttr(offCell, DECAY_ATTR, 'b0:' + i);
    touch(map, 'b0:' + i, changed[i], time);

    for (var k = 0; k < 8; k++) {
      var cell = row.cells[k + 1];
      var mask = 0x80 >> k;
      var bit = (value & mask) ? 1 : 0;
      var key = 'b:' + i + ':' + k;
      setText(cell, String(bit));
      setClass(cell, withPin(cell, 'packet-bit-cell packet-bit-cell--' + bit));
      setAttr(cell, DECAY_ATTR, key);
      touch(map, key, (flipped[i] & mask) !== 0, time);
    }

    var hexCell = row.cells[9];
    setText(hexCell.firstChild, hex2(value));
    setAttr(hexCell, DECAY_ATTR, 'bh:' + i);
    touch(map, 'bh:' + i, changed[i], time);
    paintRowWithCells(row, map, time);
  });
}

// raw: the state's array of numbers; rendered: the bytes last drawn, or null.
function sameBytes(raw, rendered) {
  if (!rendered || raw.length !== rendered.length) return false;
  for (var i = 0; i < raw.length; i++) if ((Number(raw[i]) & 0xff) !== rendered[i]) return false;
  return true;
}

function bytesLabel(strings, n) {
  if (strings && typeof strings.bytesLabelFor === 'function') return String(strings.bytesLabelFor(n));
  if (strings && typeof strings.bytesLabel === 'string') return strings.bytesLabel.replace(/\{n\}/g, String(n));
  return n + ' bytes';
}

function toBytes(raw) {
  var bytes = new Uint8Array(raw.length);
  for (var i = 0; i < raw.length; i++) bytes[i] = Number(raw[i]) & 0xff;
  return bytes;
}

function showNoData(sideKey, sideEl, parts, strings) {
  parts.index = null;
  lastSnapshotBySide[sideKey] = null;
  lastRenderedBySide[sideKey] = null;
  decayTimeBySide[sideKey].clear();
  var decorated = sideEl.querySelectorAll('[' + DECAY_ATTR + '],[' + DECAY_ROW_ATTR + ']');
  for (var i = 0; i < decorated.length; i++) {
    decorated[i].removeAttribute(DECAY_ATTR);
    decorated[i].removeAttribute(DECAY_ROW_ATTR);
    clearPaint(decorated[i]);
  }
  setHidden(parts.stack, true);
  setHidden(parts.noData, false);
  setText(parts.noData, (strings && strings.noData) || '');
  setText(parts.meta, '');
}

function updatePacketLabSide(sideKey, sideEl, title, sideObj, strings) {
  if (!sideEl) return;
  sideKey = sideKey === 'right' ? 'right' : 'left';
  var parts = partsOf(sideEl);
  setText(parts.heading, title == null ? '' : String(title));

  var raw = sideObj && sideObj.raw;
  if (!raw || !raw.length) {
    showNoData(sideKey, sideEl, parts, strings);
    return;
  }
  if (sameBytes(raw, lastRenderedBySide[sideKey])) return;
  var bytes = toBytes(raw);

  var previous = lastSnapshotBySide[sideKey];
  var changed = new Array(bytes.length);
  var flipped = new Array(bytes.length);
  for (var i = 0; i < bytes.length; i++) {
    if (!previous) {
      changed[i] = false;
      flipped[i] = 0;
    } else if (i >= previous.length) {
      changed[i] = true;
      flipped[i] = 0xff;
    } else {
      flipped[i] = previous[i] ^ bytes[i];
      changed[i] = flipped[i] !== 0;
    }
  }

  setHidden(parts.noData, true);
  setHidden(parts.stack, false);
  setText(parts.meta, bytesLabel(strings, bytes.length));

  var map = decayTimeBySide[sideKey];
  var time = now();
  dropDecayKeysFrom(map, bytes.length);
  // With the same length as the report on screen only the changed bytes, and the readings that
  // span them, are visited; otherwise every row (and the key index is rebuilt).
  var rendered = lastRenderedBySide[sideKey];
  var partial = previous && rendered && rendered.length === bytes.length &&
    parts.hexBody.rows.length === Math.ceil(bytes.length / 16) && parts.valueBody.rows.length === bytes.length;
  var byteOffsets = null;
  var valueOffsets = null;
  if (partial) {
    byteOffsets = [];
    var spanned = new Uint8Array(bytes.length);
    for (var b = 0; b < bytes.length; b++) {
      if (!changed[b]) continue;
      byteOffsets.push(b);
      for (var off = Math.max(0, b - 3); off <= b; off++) spanned[off] = 1;
    }
    valueOffsets = [];
    for (var v = 0; v < bytes.length; v++) if (spanned[v]) valueOffsets.push(v);
  } else {
    parts.index = null;
  }
  patchHex(parts.hexBody, bytes, changed, map, time, byteOffsets);
  patchValues(parts.valueBody, bytes, changed, map, time, valueOffsets);
  patchBits(parts.bitBody, bytes, changed, flipped, map, time, byteOffsets);

  lastSnapshotBySide[sideKey] = bytes.slice();
  lastRenderedBySide[sideKey] = bytes.slice();
}

// ---- pins ----

function togglePin(node) {
  node.classList.toggle(PIN_CLASS);
}

function unpinCells(row) {
  for (var i = 0; i < row.cells.length; i++) row.cells[i].classList.remove(PIN_CLASS);
}

function onSideClick(event) {
  var sideEl = event.currentTarget;
  var target = event.target;
  if (!(target instanceof Element) || !sideEl.contains(target)) return;
  if (target.closest('a, button, input, select, textarea, label')) return;
  var cell = target.closest('td');
  if (!cell || !sideEl.contains(cell)) return;
  var row = cell.parentElement;
  var table = row && row.closest('table');
  if (!table || !row.parentElement || row.parentElement.tagName !== 'TBODY') return;

  var map = decayTimeBySide[sideKeyOf(sideEl)];
  var time = now();
  var firstColumn = cell.cellIndex === 0;

  if (table.classList.contains('packet-hex-table')) {
    if (firstColumn) {
      unpinCells(row);
      togglePin(row);
    } else {
      if (!cell.hasAttribute(DECAY_ATTR)) return; // past the end of the report
      row.classList.remove(PIN_CLASS);
      togglePin(cell);
    }
  } else if (firstColumn) {
    unpinCells(row);
    togglePin(row);
  } else {
    row.classList.remove(PIN_CLASS);
    togglePin(cell);
  }
  paintRowWithCells(row, map, time);
}

// ---- mounts ----

function initPacketLabMount(mount, strings) {
  if (!mount) return;
  if (mount.getAttribute(MOUNT_MARKER) !== '1') {
    while (mount.firstChild) mount.removeChild(mount.firstChild);
    SIDES.forEach(function (sideKey) { mount.appendChild(buildSideShell(sideKey, strings)); });
    mount.setAttribute(MOUNT_MARKER, '1');
  }
  registerMount(mount);
}

function invalidatePacketLabMount(mount) {
  if (!mount) return;
  mount.removeAttribute(MOUNT_MARKER);
  unregisterMount(mount);
}

function sideElementOf(mount, sideKey) {
  return mount.querySelector('.packet-lab-side[data-pl-side="' + sideKey + '"]');
}

function syncPacketLab(mount, leftTitle, rightTitle, leftSide, rightSide, strings) {
  if (!mount) return;
  initPacketLabMount(mount, strings);
  updatePacketLabSide('left', sideElementOf(mount, 'left'), leftTitle, leftSide, strings);
  updatePacketLabSide('right', sideElementOf(mount, 'right'), rightTitle, rightSide, strings);
}

function clearSnapshots() {
  SIDES.forEach(function (sideKey) {
    lastSnapshotBySide[sideKey] = null;
    lastRenderedBySide[sideKey] = null;
    decayTimeBySide[sideKey].clear();
  });
}

window.PacketLab = {
  syncPacketLab: syncPacketLab,
  initPacketLabMount: initPacketLabMount,
  invalidatePacketLabMount: invalidatePacketLabMount,
  updatePacketLabSide: updatePacketLabSide,
  clearSnapshots: clearSnapshots,
  PACKET_FIELD_HINTS: PACKET_FIELD_HINTS
};
