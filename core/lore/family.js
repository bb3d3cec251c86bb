// Which details of an entry carry its family name. The world file is never
// migrated here, so the older key is read as well as the current one.

export const NAME_KEY = 'surname';
export const OLD_NAME_KEY = 'family name';

export function isSurnameKey(key) {
  if (typeof key !== 'string') return false;
  const k = key.trim().toLowerCase();
  return k === NAME_KEY || k === OLD_NAME_KEY;
}
