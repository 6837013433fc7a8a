// Words for actions and sources: the hotspot badges' descriptions, the fall-through hint and the
// chords' source names.
import { actionIdOf, actionKind, hasTriggers } from './bindings.js';
import { actionLabel, t } from './translate.js';

function describeAction(action) {
  switch (actionKind(action)) {
    case 'combo': return action.combo.map(describeId).join(' + ');
    case 'macro': return t('binding.macroSpoken', { n: action.macro.length });
    case 'layer': return t(action.mode === 'toggle' ? 'binding.layerToggleSpoken' : 'binding.layerHoldSpoken', { name: action.layer });
    case 'profile':
      if (typeof action.profile === 'string') return t('binding.profileSpoken', { name: action.profile });
      return t(action.profileStep === 'previous' ? 'binding.profilePrevious' : 'binding.profileNext');
    default: return describeId(actionIdOf(action));
  }
}

function describeId(id) {
  if (id.startsWith('key_custom:')) return id.slice('key_custom:'.length) || actionLabel('none');
  return actionLabel(id);
}

export function describeBinding(binding) {
  const parts = [];
  const tap = hasTriggers(binding);
  parts.push(tap ? `${t('binding.tapAction')}: ${describeAction(binding.press)}` : describeAction(binding.press));
  if (binding.hold !== undefined) parts.push(`${t('binding.holdAction')}: ${describeAction(binding.hold)}`);
  if (binding.doubleTap !== undefined) parts.push(`${t('binding.doubleTapAction')}: ${describeAction(binding.doubleTap)}`);
  return parts.join(', ');
}

export function sourceLabel(id) {
  const [prefix, source] = id.split(':');
  const side = t(prefix === 'L' ? 'side.left' : 'side.right');
  const direction = { StickUp: 'up', StickDown: 'down', StickLeft: 'left', StickRight: 'right' }[source];
  return direction ? `${side} ${t('binding.stickDirection', { direction: t(`directions.${direction}`) })}` : `${side} ${source}`;
}
