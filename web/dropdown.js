// The drop-down that replaces a native select: a native pop-up does not follow a host frame
// rotated by 90 degrees. The select stays in the page, hidden, and keeps the value.
import { el, nextId, setText } from './dom.js';

const customSelectLists = new Set();
const selectValueDescriptor = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value');

// A list that closes while it has the focus hands it back to its button, so that the keyboard
// user stays where they were.
function setSelectListOpen(entry, open) {
  if (!open && entry.list.contains(document.activeElement) && document.contains(entry.button)) {
    entry.button.focus({ preventScroll: true });
  }
  entry.list.hidden = !open;
  entry.button.setAttribute('aria-expanded', open ? 'true' : 'false');
}

export function closeAllSelectLists(except) {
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

export function enhanceSelectElement(select) {
  if (!select || select.dataset.customSelect) return;
  select.dataset.customSelect = '1';
  const wrapper = el('span', 'custom-select');
  select.parentNode.insertBefore(wrapper, select);
  wrapper.append(select);
  select.hidden = true;
  const id = nextId('customSelect');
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

export function bindSelectListClosers() {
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

export function anySelectListOpen() {
  return Array.from(customSelectLists).some((entry) => !entry.list.hidden);
}
