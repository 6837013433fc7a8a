// The editor of what a source does, on the base or on a layer: its action, the tap/hold and
// double-tap triggers, and a layer's fall-through to the base. Each edit goes into the draft at once.
import { actionSlot } from './action_slot.js';
import { LIMITS, dropLayerSource, hasTriggers, layers, readSource, writeSource } from './bindings.js';
import { describeBinding } from './binding_words.js';
import { el } from './dom.js';
import { checkbox, marked, numberField, slotRow } from './editor_parts.js';
import { t } from './translate.js';
import { clampInteger } from './values.js';

// What a source does, on the base or on a layer: its action (the tap when another trigger is
// set), a hold action and a double-tap action with their times, and on a layer whether the
// layer maps it at all.
export function sourceEditor({ side, source, layer = -1, label }) {
  const box = el('div', 'source-editor');
  box.dataset.source = `${side}:${source}`;
  let { binding, named } = readSource(side, source, layer);
  const save = () => marked(writeSource(side, source, layer, binding));

  function triggerPart(member, timeMember, enableKey, actionKey, timeKey, limits) {
    const part = el('div', 'source-trigger');
    const on = binding[member] !== undefined;
    const enable = checkbox(t(enableKey), on);
    enable.input.dataset.role = member;
    enable.input.addEventListener('change', () => {
      if (enable.input.checked) {
        binding[member] = 'none';
        binding[timeMember] = Number.isFinite(binding[timeMember]) ? binding[timeMember] : limits[2];
      } else {
        delete binding[member];
        delete binding[timeMember];
      }
      save();
      draw(member);
    });
    part.append(enable.label);
    if (!on) return part;
    part.append(slotRow(t(actionKey), (labelId) => actionSlot(binding[member], (action) => {
      binding[member] = action;
      save();
    }, t(actionKey), labelId)));
    const time = Number.isFinite(binding[timeMember]) ? clampInteger(binding[timeMember], limits[0], limits[1]) : limits[2];
    part.append(slotRow(t(timeKey), () => numberField(time, limits, t(timeKey), (n) => {
      binding[timeMember] = n;
      save();
    })));
    return part;
  }

  function draw(focusRole) {
    box.textContent = '';
    if (layer >= 0) {
      const layerName = layers()[layer] ? layers()[layer].name : '';
      const here = checkbox(t('layers.mapHere', { layer: layerName }), named);
      here.input.dataset.role = 'mapHere';
      here.input.addEventListener('change', () => {
        if (here.input.checked) {
          binding = { press: 'none' };
          named = true;
          save();
        } else {
          marked(dropLayerSource(side, source, layer));
          ({ binding, named } = readSource(side, source, layer));
        }
        draw('mapHere');
      });
      box.append(here.label);
      if (!named) {
        box.append(el('p', 'muted source-fallthrough', t('layers.fallsThrough', { action: describeBinding(binding) })));
        if (focusRole) here.input.focus();
        return;
      }
    }
    const pressLabel = hasTriggers(binding) ? t('binding.tapAction') : label;
    box.append(slotRow(pressLabel, (labelId) => actionSlot(binding.press, (action) => {
      binding.press = action;
      save();
    }, pressLabel, labelId)));
    box.append(triggerPart('hold', 'holdMs', 'binding.holdEnable', 'binding.holdAction', 'binding.holdMs', LIMITS.holdMs));
    box.append(triggerPart('doubleTap', 'doubleTapMs', 'binding.doubleTapEnable', 'binding.doubleTapAction',
      'binding.doubleTapMs', LIMITS.doubleTapMs));
    if (focusRole) {
      const target = box.querySelector(`[data-role="${focusRole}"]`);
      if (target) target.focus();
    }
  }

  draw(null);
  return box;
}
