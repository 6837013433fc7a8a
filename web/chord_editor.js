// The chords: two sources pressed together within a window do the chord's action instead.
import { actionSlot } from './action_slot.js';
import { LIMITS, chords, sourceIds } from './bindings.js';
import { sourceLabel } from './binding_words.js';
import { el } from './dom.js';
import { card, enhancedIn, marked, numberField, selectOf, slotRow } from './editor_parts.js';
import { orderedList } from './ordered_list.js';
import { t } from './translate.js';

function drawChord(chord, index, name, update) {
  const current = {
    sources: Array.isArray(chord.sources) ? chord.sources.slice(0, 2) : ['L:ZL', 'R:ZR'],
    windowMs: Number.isFinite(chord.windowMs) ? chord.windowMs : LIMITS.windowMs[2],
    action: chord.action !== undefined ? chord.action : 'none',
  };
  const send = () => update({ ...chord, ...current, sources: current.sources.slice() });
  const wrap = el('div', 'chord');
  const choices = sourceIds().map((id) => [id, sourceLabel(id)]);
  const sources = el('div', 'chord-sources');
  for (const which of [0, 1]) {
    const select = selectOf(choices, current.sources[which], t(which ? 'chords.second' : 'chords.first', { item: name }));
    select.addEventListener('change', () => {
      current.sources[which] = select.value;
      send();
    });
    enhancedIn(sources, select);
  }
  wrap.append(sources);
  wrap.append(slotRow(t('chords.windowMs'), () => numberField(current.windowMs, LIMITS.windowMs, t('chords.windowMs'), (n) => {
    current.windowMs = n;
    send();
  })));
  const actionText = t('chords.action', { item: name });
  wrap.append(slotRow(actionText, (labelId) => actionSlot(current.action, (action) => {
    current.action = action;
    send();
  }, actionText, labelId)));
  return wrap;
}

export function buildChordEditor() {
  const box = card('chord-editor');
  box.append(el('p', 'muted', t('chords.hint')));
  box.append(orderedList({
    items: chords(),
    addText: t('chords.add'),
    itemName: (index) => t('chords.item', { n: index + 1 }),
    makeItem: () => ({ sources: ['L:ZL', 'R:ZR'], windowMs: LIMITS.windowMs[2], action: 'none' }),
    onChange: () => marked(true),
    drawItem: drawChord,
  }));
  return { kicker: t('chords.kicker'), title: t('chords.title'), nodes: [box] };
}
