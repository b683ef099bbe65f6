// "Pronto": a station has a part of one of this phone's orders ready. Each notice shows on the
// first screen, "Mesa 12: cozinha — pronto", with a vibration, until the waiter taps its
// "Visto"; the page then tells the server, which stops sending it. The server sends every
// notice not yet seen again after each hello, so one seen while the socket was down is told
// seen then; the page remembers which it showed and which were seen, so none shows twice,
// across a reload too.
import * as connection from './connection.js';
import { byId, clockTime, element } from './dom.js';
import { state } from './state.js';
import { loadReady, saveReady } from './storage.js';

/**
 * @typedef {{ notice: number, table: number, station: string, at?: string }} ReadyNotice
 * @typedef {{ phone: string, shown: ReadyNotice[], seen: number[] }} ReadyNotices
 *   `shown` the notices on screen, newest first; `seen` the latest notices tapped "Visto".
 */

// A notice seen is sent again by the server only until it hears so, at the next hello.
const SEEN_KEPT = 200;

/** @returns {ReadyNotices} the notices of the phone paired now; a new pairing has none */
function notices() {
  const phone = state.credentials?.phone ?? '';
  const kept = loadReady();
  return kept?.phone === phone ? kept : { phone, shown: [], seen: [] };
}

/**
 * A notice from the server: new, or sent again after a hello.
 * @param {{ notice?: unknown, table?: unknown, station?: unknown, at?: unknown }} m
 */
export function readyArrived(m) {
  if (!Number.isInteger(m.notice) || !Number.isInteger(m.table) ||
      typeof m.station !== 'string') return;
  const id = /** @type {number} */ (m.notice);
  const n = notices();
  if (n.seen.includes(id)) {
    connection.send({ type: 'seen', notice: id }); // seen while the socket was down
    return;
  }
  if (n.shown.some((s) => s.notice === id)) return; // on screen already
  n.shown.unshift({ notice: id, table: /** @type {number} */ (m.table), station: m.station,
                    at: typeof m.at === 'string' ? m.at : undefined });
  saveReady(n);
  if (navigator.vibrate) navigator.vibrate([200, 100, 200]);
  renderReady();
}

/**
 * The waiter tapped "Visto".
 * @param {number} id
 */
function seen(id) {
  const n = notices();
  n.shown = n.shown.filter((s) => s.notice !== id);
  n.seen = [id, ...n.seen.filter((s) => s !== id)].slice(0, SEEN_KEPT);
  saveReady(n);
  connection.send({ type: 'seen', notice: id });
  renderReady();
}

/** @param {ReadyNotice} r */
function banner(r) {
  const box = element('div', 'banner ready');
  const what = element('span', 'banner-what', 'Pronto ');
  what.append(element('span', 'at', clockTime(r.at)));
  const seenButton = element('button', 'seen', 'Visto');
  seenButton.setAttribute('type', 'button');
  seenButton.addEventListener('click', () => seen(r.notice));
  box.append(what, element('span', 'banner-text', `Mesa ${r.table}: ${r.station} — pronto`),
             seenButton);
  return box;
}

export function renderReady() {
  const { shown } = notices();
  const banners = byId('ready');
  banners.hidden = shown.length === 0;
  banners.replaceChildren(...shown.map(banner));
}
