// What survives a reload: the pairing, the orders, the bar's messages not yet seen and the
// stations' ready notices, in localStorage. An order is written before it is first sent and stays until the server
// acknowledged it.

/** @typedef {import('./state.js').Credentials} Credentials */
/** @typedef {import('./state.js').Order} Order */
/** @typedef {import('./state.js').UnseenMessages} UnseenMessages */
/** @typedef {import('./ready.js').ReadyNotices} ReadyNotices */

const CREDENTIALS_KEY = 'mesnet-web.credentials';
const ORDERS_KEY = 'mesnet-web.orders';
const ACKED_KEPT = 20; // acknowledged orders still listed after a reload

/**
 * @param {string} key
 * @returns {unknown} the parsed value, or null when there is none or it is no JSON
 */
function loadJson(key) {
  try {
    const text = localStorage.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

/** @returns {Credentials | null} */
export function loadCredentials() {
  const c = /** @type {Partial<Credentials> | null} */ (loadJson(CREDENTIALS_KEY));
  const valid = c && Number.isInteger(c.terminal) && typeof c.phone === 'string' &&
                typeof c.secret === 'string';
  return valid ? /** @type {Credentials} */ (c) : null;
}

/** @param {Credentials} credentials */
export function saveCredentials(credentials) {
  localStorage.setItem(CREDENTIALS_KEY, JSON.stringify(credentials));
}

/** @returns {Order[]} by id, oldest first */
export function loadOrders() {
  const list = loadJson(ORDERS_KEY);
  return Array.isArray(list) ? list.filter((o) => o && typeof o.id === 'string') : [];
}

/**
 * Writes the orders, all but the latest acknowledged ones dropped; returns what was kept.
 * @param {Order[]} orders
 * @returns {Order[]}
 */
export function saveOrders(orders) {
  const acked = orders.filter((o) => o.ackedAt);
  const drop = new Set(acked.slice(0, Math.max(0, acked.length - ACKED_KEPT)).map((o) => o.id));
  const kept = orders.filter((o) => !drop.has(o.id));
  localStorage.setItem(ORDERS_KEY, JSON.stringify(kept));
  return kept;
}

const UNSEEN_KEY = 'mesnet-web.unseen-messages';

/** @returns {UnseenMessages | null} */
export function loadUnseen() {
  const u = /** @type {Partial<UnseenMessages> | null} */ (loadJson(UNSEEN_KEY));
  const valid = u && typeof u.phone === 'string' && Array.isArray(u.unseen) &&
                (u.heardUntil === null || typeof u.heardUntil === 'string');
  return valid ? /** @type {UnseenMessages} */ (u) : null;
}

/** @param {UnseenMessages} unseen */
export function saveUnseen(unseen) {
  localStorage.setItem(UNSEEN_KEY, JSON.stringify(unseen));
}

const READY_KEY = 'mesnet-web.ready-notices';

/** @returns {ReadyNotices | null} */
export function loadReady() {
  const n = /** @type {Partial<ReadyNotices> | null} */ (loadJson(READY_KEY));
  const valid = n && typeof n.phone === 'string' && Array.isArray(n.shown) &&
                Array.isArray(n.seen);
  return valid ? /** @type {ReadyNotices} */ (n) : null;
}

/** @param {ReadyNotices} notices */
export function saveReady(notices) {
  localStorage.setItem(READY_KEY, JSON.stringify(notices));
}
