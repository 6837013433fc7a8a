// The gyro calibrations: the requests to the server, and following one this page began until it
// ends, when the new calibration goes into the draft.
import { answerError, api } from './api.js';
import { recordGyroCalibrations } from './draft.js';
import { reportFailure, showToast } from './feedback.js';
import { store } from './store.js';
import { t } from './translate.js';
import { isNumber, isPlainObject } from './values.js';

// Per side: a calibration request is on its way (clicks wait for its answer).
const requesting = new Set();
// Per side, a calibration this page began: {running, polls}. Its end brings the new calibration
// into the draft. A poll sent before the start may still show the end of an older one, so an end
// counts before the state has shown it running only after a few polls.
const watched = new Map();
const POLLS_BEFORE_RUNNING = 4;

export function gyroStateOf(side) {
  const gyro = store.state && isPlainObject(store.state.gyro) ? store.state.gyro[side] : null;
  return isPlainObject(gyro) ? gyro : null;
}

export function calibrationOf(gyro) {
  const c = gyro && isPlainObject(gyro.calibration) ? gyro.calibration : {};
  return {
    kind: typeof c.kind === 'string' ? c.kind : '',
    state: typeof c.state === 'string' ? c.state : 'idle',
    progress: isNumber(c.progress) ? Math.min(1, Math.max(0, c.progress)) : 0,
    degrees: isNumber(c.degrees) ? c.degrees : 0,
    message: typeof c.message === 'string' ? c.message : '',
  };
}

// The server keeps calibrations the draft does not name, but one the draft names with older
// values would be written back; the new ones are read once a calibration has ended.
async function adoptCalibrations() {
  try {
    const config = await api('/api/config');
    if (isPlainObject(config) && isPlainObject(config.gyro)) recordGyroCalibrations(config.gyro.calibrations);
  } catch (err) {
    reportFailure('reading the gyro calibrations', err);
  }
}

// Called with every state document.
export function followCalibrations() {
  for (const [side, watch] of watched) {
    const c = calibrationOf(gyroStateOf(side));
    watch.polls += 1;
    if (c.state === 'running') {
      watch.running = true;
    } else if (watch.running || watch.polls >= POLLS_BEFORE_RUNNING) {
      watched.delete(side);
      if (c.state === 'done') adoptCalibrations();
    }
  }
}

export async function sendCalibration(side, kind, action) {
  if (requesting.has(side)) return;
  requesting.add(side);
  let answer = null;
  try {
    answer = await api(`/api/gyro/calibrate/${side}`, { method: 'POST', body: { kind, action } });
  } catch (err) {
    reportFailure('gyro calibration', err);
  } finally {
    requesting.delete(side);
  }
  const refused = answerError(answer);
  if (refused) {
    showToast(t('gyroEditor.refused', { detail: refused }), { error: true });
    return;
  }
  if (action === 'start') watched.set(side, { running: false, polls: 0 });
  if (action === 'finish') await adoptCalibrations();
  if (typeof answer.warning === 'string' && answer.warning) {
    showToast(t('gyroEditor.notSaved', { detail: answer.warning }), { error: true });
  }
}
