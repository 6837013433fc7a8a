/* Packet lab: the last raw input report of each side as a hex dump, a table of every little-endian
 * reading and a bit grid. Changes flash red and fade; pinned cells and rows stay calm (green).
 * The DOM of a side is built once and afterwards only patched. A module, so that it shares the
 * page's DOM helpers; window.PacketLab is its interface to the page and the tests. */
import { setHidden, setText } from './dom.js';
import {
  DECAY_ATTR, DECAY_ROW_ATTR, PIN_CLASS, clearPaint, decayTimeBySide, dropDecayKeysFrom, forgetDecayIndex, now,
  paintRowWithCells, registerMount, sideKeyOf, unregisterMount,
} from './packet_lab_paint.js';
import { PACKET_FIELD_HINTS, buildSideShell, partsOf, patchBits, patchHex, patchValues } from './packet_lab_tables.js';

const MOUNT_MARKER = 'data-packet-lab-init';
const SIDES = ['left', 'right'];

const lastSnapshotBySide = { left: null, right: null };
const lastRenderedBySide = { left: null, right: null };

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
  forgetDecayIndex(sideEl);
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
    forgetDecayIndex(sideEl);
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
    SIDES.forEach(function (sideKey) {
      var side = buildSideShell(sideKey, strings);
      side.addEventListener('click', onSideClick);
      mount.appendChild(side);
    });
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
