// Ordered lists: add, remove and move, redrawn after each change; the focus stays on the button
// that was used, or on its nearest neighbour, so that a keyboard user does not start over.
import { el } from './dom.js';
import { button } from './editor_parts.js';
import { t } from './translate.js';

export function orderedList({ items, min = 0, max = Infinity, addText, itemName, drawItem, makeItem, onChange }) {
  const wrap = el('div', 'ordered-list');
  const list = el('ol', 'ordered-list-items');
  const add = button('btn-secondary ordered-list-add', addText, () => {
    items.push(makeItem());
    changed({ index: items.length - 1, role: 'first' });
  });
  wrap.append(list, add);

  function changed(focus) {
    onChange(items);
    draw(focus);
  }

  function focusAfter({ index, role }) {
    const rows = list.children;
    const row = rows[Math.min(index, rows.length - 1)];
    const candidates = row ? [row.querySelector(`[data-role="${role}"]`),
      ...row.querySelectorAll('button, input')] : [];
    const target = candidates.find((node) => node && !node.disabled && !node.closest('[hidden]')) || add;
    target.focus({ preventScroll: false });
  }

  function draw(focus) {
    list.textContent = '';
    items.forEach((item, index) => {
      const row = el('li', 'ordered-list-item');
      const name = itemName(index);
      const content = drawItem(item, index, name, (next) => {
        items[index] = next;
        onChange(items);
      }, (role) => draw({ index, role }));
      const tools = el('span', 'ordered-list-tools');
      const tool = (role, text, key, disabled, apply) => {
        const node = button('btn-secondary btn-icon', text, () => {
          const focus = apply();
          changed(focus);
        });
        node.dataset.role = role;
        node.setAttribute('aria-label', t(key, { item: name }));
        node.title = node.getAttribute('aria-label');
        node.disabled = disabled;
        tools.append(node);
      };
      const swap = (a, b) => { [items[a], items[b]] = [items[b], items[a]]; };
      tool('up', '↑', 'list.moveUp', index === 0, () => {
        swap(index, index - 1);
        return { index: index - 1, role: 'up' };
      });
      tool('down', '↓', 'list.moveDown', index === items.length - 1, () => {
        swap(index, index + 1);
        return { index: index + 1, role: 'down' };
      });
      tool('remove', '✕', 'list.remove', items.length <= min, () => {
        items.splice(index, 1);
        return { index, role: 'remove' };
      });
      row.append(content, tools);
      list.append(row);
    });
    add.disabled = items.length >= max;
    if (focus) focusAfter(focus);
  }

  draw(null);
  return wrap;
}
