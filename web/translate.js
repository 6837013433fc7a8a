// Texts in the page's language, through the translation table of i18n.js (a classic script that
// runs before the modules).

export const I18N = window.I18n || (window.tEnv && window.tEnv.tarnwickI18n);

export function t(key, params, fallback) {
  if (!I18N) return fallback === undefined ? key : fallback;
  return I18N.t(key, params, fallback);
}

export function actionLabel(id) {
  if (id === 'none') return t('actions.none', undefined, id);
  const parts = id.split('_');
  const camel = parts[0] + parts.slice(1).map((p) => p.charAt(0).toUpperCase() + p.slice(1)).join('');
  return t(`actions.${camel}`, undefined, id);
}

// The system's error texts (strerror) the page can meet, in the page's language.
const SYSTEM_ERROR_KEYS = {
  'Address already in use': 'systemError.addressInUse',
  'Permission denied': 'systemError.permissionDenied',
  'No such file or directory': 'systemError.noSuchFile',
};

export function systemErrorText(reason) {
  const key = SYSTEM_ERROR_KEYS[reason];
  return key ? t(key) : String(reason || '');
}
