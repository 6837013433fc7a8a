// What the page can map: the hotspots of the two drawn controllers, the stick directions and the
// forms of an action id.

export const SIDES = ['left', 'right'];
export const SERVER_SETTINGS_ID = 'server-settings';
export const PROFILES_ID = 'profiles';
export const LAYERS_ID = 'layers';
export const CHORDS_ID = 'chords';
// The editors that are not a hotspot's, with the button that opens each.
export const PANEL_OPENERS = {
  [SERVER_SETTINGS_ID]: 'serverSettingsBtn',
  [PROFILES_ID]: 'manageProfilesBtn',
  [LAYERS_ID]: 'manageLayersBtn',
  [CHORDS_ID]: 'chordsBtn',
};
export const CUSTOM_PREFIX = 'key_custom:';

// Hotspots in the order they are added to each drawing; geometry is in the 200 x 560 px drawing.
export const HOTSPOTS = [
  { id: 'left-zl', side: 'left', type: 'button', runtimeId: 'ZL', labelKey: 'hotspots.leftZl', cls: 'hotspot-arc-zl' },
  { id: 'left-l', side: 'left', type: 'button', runtimeId: 'L', labelKey: 'hotspots.leftL', cls: 'hotspot-arc-l' },
  { id: 'left-minus', side: 'left', type: 'button', runtimeId: 'Minus', labelKey: 'hotspots.leftMinus', x: 130, y: 43, w: 32, h: 32, shape: 'circle' },
  { id: 'left-stick', side: 'left', type: 'stick', runtimeId: 'left', labelKey: 'hotspots.leftStick', x: 50, y: 104, w: 82, h: 82, shape: 'circle' },
  { id: 'left-mouse', side: 'left', type: 'mouse', runtimeId: 'left', labelKey: 'hotspots.leftMouse', x: 182, y: 259, w: 15, h: 51, shape: 'pill' },
  { id: 'left-up', side: 'left', type: 'button', runtimeId: 'Up', labelKey: 'hotspots.leftUp', x: 73, y: 248, w: 36, h: 36, shape: 'circle' },
  { id: 'left-left', side: 'left', type: 'button', runtimeId: 'Left', labelKey: 'hotspots.leftLeft', x: 29, y: 292, w: 36, h: 36, shape: 'circle' },
  { id: 'left-right', side: 'left', type: 'button', runtimeId: 'Right', labelKey: 'hotspots.leftRight', x: 117, y: 292, w: 36, h: 36, shape: 'circle' },
  { id: 'left-down', side: 'left', type: 'button', runtimeId: 'Down', labelKey: 'hotspots.leftDown', x: 73, y: 336, w: 36, h: 36, shape: 'circle' },
  { id: 'left-capture', side: 'left', type: 'button', runtimeId: 'Capture', labelKey: 'hotspots.leftCapture', x: 118, y: 420, w: 28, h: 28, shape: 'square' },
  { id: 'left-sl', side: 'left', type: 'button', runtimeId: 'SL', labelKey: 'hotspots.leftSl', x: 186, y: 90, w: 10, h: 82, shape: 'pill' },
  { id: 'left-sr', side: 'left', type: 'button', runtimeId: 'SR', labelKey: 'hotspots.leftSr', x: 186, y: 380, w: 10, h: 82, shape: 'pill' },
  { id: 'right-zr', side: 'right', type: 'button', runtimeId: 'ZR', labelKey: 'hotspots.rightZr', cls: 'hotspot-arc-zr' },
  { id: 'right-r', side: 'right', type: 'button', runtimeId: 'R', labelKey: 'hotspots.rightR', cls: 'hotspot-arc-r' },
  { id: 'right-mouse', side: 'right', type: 'mouse', runtimeId: 'right', labelKey: 'hotspots.rightMouse', x: 1, y: 259, w: 15, h: 51, shape: 'pill' },
  { id: 'right-plus', side: 'right', type: 'button', runtimeId: 'Plus', labelKey: 'hotspots.rightPlus', x: 43, y: 44, w: 32, h: 32, shape: 'circle' },
  { id: 'right-x', side: 'right', type: 'button', runtimeId: 'X', labelKey: 'hotspots.rightX', x: 91, y: 83, w: 36, h: 36, shape: 'circle' },
  { id: 'right-y', side: 'right', type: 'button', runtimeId: 'Y', labelKey: 'hotspots.rightY', x: 47, y: 127, w: 36, h: 36, shape: 'circle' },
  { id: 'right-a', side: 'right', type: 'button', runtimeId: 'A', labelKey: 'hotspots.rightA', x: 135, y: 127, w: 36, h: 36, shape: 'circle' },
  { id: 'right-b', side: 'right', type: 'button', runtimeId: 'B', labelKey: 'hotspots.rightB', x: 91, y: 171, w: 36, h: 36, shape: 'circle' },
  { id: 'right-stick', side: 'right', type: 'stick', runtimeId: 'right', labelKey: 'hotspots.rightStick', x: 68, y: 274, w: 82, h: 82, shape: 'circle' },
  { id: 'right-home', side: 'right', type: 'button', runtimeId: 'Home', labelKey: 'hotspots.rightHome', x: 50, y: 410, w: 36, h: 36, shape: 'circle' },
  { id: 'right-c', side: 'right', type: 'button', runtimeId: 'C', labelKey: 'hotspots.rightC', x: 54, y: 466, w: 28, h: 28, shape: 'square' },
  { id: 'right-sr', side: 'right', type: 'button', runtimeId: 'SR', labelKey: 'hotspots.rightSr', x: 4, y: 90, w: 10, h: 82, shape: 'pill' },
  { id: 'right-sl', side: 'right', type: 'button', runtimeId: 'SL', labelKey: 'hotspots.rightSl', x: 4, y: 380, w: 10, h: 82, shape: 'pill' },
];

export const DIRECTIONS = [
  { member: 'up', labelKey: 'directions.up' },
  { member: 'left', labelKey: 'directions.left' },
  { member: 'down', labelKey: 'directions.down' },
  { member: 'right', labelKey: 'directions.right' },
];

export function findHotspot(id) {
  return HOTSPOTS.find((spot) => spot.id === id) || null;
}
