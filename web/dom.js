// DOM helpers shared by the page and the packet lab. The setters write only what differs, so a
// repeated render costs no layout work.

export function $(id) { return document.getElementById(id); }

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = text;
  return node;
}

export function setText(node, text) {
  if (node && node.textContent !== text) node.textContent = text;
}

export function setClass(node, className) {
  if (node.className !== className) node.className = className;
}

export function setHidden(node, hidden) {
  if (node.hidden !== hidden) node.hidden = hidden;
}

export function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

export function hide(node) {
  if (node) node.style.display = 'none';
}

const idCounts = new Map();

// "prefix1", "prefix2", ...: ids that stay unique however often a part is built again.
export function nextId(prefix) {
  const n = (idCounts.get(prefix) || 0) + 1;
  idCounts.set(prefix, n);
  return `${prefix}${n}`;
}
