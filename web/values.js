// Checks and conversions of the values the server's documents carry.

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

export function clampNumber(value, min, max) {
  const n = Number(value);
  if (!Number.isFinite(n)) return min <= 0 && max >= 0 ? 0 : min;
  return Math.min(max, Math.max(min, n));
}

export function clampInteger(value, min, max) {
  const n = Number(value);
  return Math.round(clampNumber(Number.isFinite(n) ? Math.round(n) : 0, min, max));
}

// Member order differs between a loaded section and a patched one; compare sorted.
export function canonicalJson(value) {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (isPlainObject(value)) {
    const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}
