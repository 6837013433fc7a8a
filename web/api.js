// Requests to the server's routes.
import { t } from './translate.js';
import { isPlainObject } from './values.js';

export async function api(path, options = {}) {
  const init = {
    method: options.method || 'GET',
    headers: { 'Content-Type': 'application/json' },
  };
  if (options.body !== undefined) init.body = JSON.stringify(options.body);
  if (options.signal) init.signal = options.signal;
  const response = await fetch(path, init);
  return response.json();
}

// The error text of a route's answer, or null when it succeeded.
export function answerError(answer) {
  if (isPlainObject(answer) && answer.ok === true) return null;
  return isPlainObject(answer) && typeof answer.error === 'string' && answer.error ? answer.error : t('toast.noAnswer');
}
