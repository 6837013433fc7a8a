/* Packet lab: the three tables of a side (hex dump, every little-endian reading, bit grid), built
 * once and afterwards patched from a report; each patch notes what changed for the fade. */
import { el, nextId, setAttr, setClass, setText } from './dom.js';
import { DECAY_ATTR, DECAY_ROW_ATTR, PIN_CLASS, clearPaint, paintCell, paintRowWithCells } from './packet_lab_paint.js';

const VALUE_COLUMNS = ['u8', 'i8', 'u16', 'i16', 'u32', 'i32'];

// What is known about the report layout. Only the ranges are used (to tint hinted bytes);
// the labels are notes for whoever reads this file.
export const PACKET_FIELD_HINTS = Object.freeze([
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

function withPin(node, className) {
  return node.classList.contains(PIN_CLASS) ? className + ' ' + PIN_CLASS : className;
}

function hex2(value) {
  return (value < 16 ? '0' : '') + value.toString(16);
}

function hex4(value) {
  return ('000' + value.toString(16)).slice(-4);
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

export function buildSideShell(sideKey, strings) {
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
  return side;
}

export function partsOf(sideEl) {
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
export function patchHex(tbody, bytes, changed, map, time, offsets) {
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

export function patchValues(tbody, bytes, changed, map, time, offsets) {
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

export function patchBits(tbody, bytes, changed, flipped, map, time, offsets) {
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
