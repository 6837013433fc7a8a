/* Packet lab: the fade of what changed. A changed byte, reading or bit is tinted red, fading over
 * ten seconds; pinned cells and rows stay calm. A ticker repaints only the live tints while a
 * mount is open. */
export const DECAY_ATTR = 'data-pl-decay';
export const DECAY_ROW_ATTR = 'data-pl-decay-row';
export const PIN_CLASS = 'packet-lab-pin';
const DECAY_MS = 10000;
const DECAY_TICK_MS = 80;

// Per side: decay key -> the time it last changed.
export const decayTimeBySide = { left: new Map(), right: new Map() };
const decayMountNodes = new Set();
// Every element that shows a tint, with its side's decay map: the ticker visits these and the
// live keys only, never the whole tables.
const paintedNodes = new Map();
// The decay ticker: its interval while a mount is registered, and the frame it has asked for.
const ticker = { intervalId: null, framePending: false, frameCount: 0 };
// Per side element: decay key -> element, rebuilt after rows or keys were added or removed.
const decayIndexes = new WeakMap();

export function now() {
  return Date.now();
}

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

export function clearPaint(node) {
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

export function paintCell(node, map, time) {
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

function decayIndexOf(sideEl) {
  var index = decayIndexes.get(sideEl);
  if (!index) {
    index = new Map();
    var nodes = sideEl.querySelectorAll('[' + DECAY_ATTR + '],[' + DECAY_ROW_ATTR + ']');
    for (var i = 0; i < nodes.length; i++) {
      index.set(nodes[i].getAttribute(DECAY_ATTR) || nodes[i].getAttribute(DECAY_ROW_ATTR), nodes[i]);
    }
    decayIndexes.set(sideEl, index);
  }
  return index;
}

export function forgetDecayIndex(sideEl) {
  decayIndexes.delete(sideEl);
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

export function paintRowWithCells(row, map, time) {
  if (row.hasAttribute(DECAY_ROW_ATTR)) paintRow(row, map, time);
  for (var i = 0; i < row.cells.length; i++) {
    if (row.cells[i].hasAttribute(DECAY_ATTR)) paintCell(row.cells[i], map, time);
  }
}

export function sideKeyOf(sideEl) {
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

export function registerMount(mount) {
  decayMountNodes.add(mount);
  if (ticker.intervalId === null) ticker.intervalId = setInterval(decayTick, DECAY_TICK_MS);
}

export function unregisterMount(mount) {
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

export function dropDecayKeysFrom(map, length) {
  Array.from(map.keys()).forEach(function (key) {
    if (!(decayKeyOffset(key) < length)) map.delete(key);
  });
}
