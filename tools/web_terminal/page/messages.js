// The bar's messages: the latest ones listed, and every one the waiter has not yet seen on
// the first screen, each with its own "Visto", until it is tapped. A message the bar sent
// while the phone was away (no network, the page closed) is one the waiter has not seen:
// it arrives with the next welcome and is shown as if it had just come.
import { byId, clockTime, element } from './dom.js';
import { MESSAGES_KEPT } from './limits.js';
import { state } from './state.js';
import { saveUnseen } from './storage.js';

/** @typedef {import('./state.js').BarMessage} BarMessage */
/** @typedef {import('./state.js').UnseenMessages} UnseenMessages */

/**
 * The unseen messages of the phone paired now; a new pairing starts with none.
 * @returns {UnseenMessages}
 */
function unseenOfThisPhone() {
  const phone = state.credentials?.phone ?? '';
  if (state.unseen?.phone !== phone) state.unseen = { phone, heardUntil: null, unseen: [] };
  return state.unseen;
}

/**
 * The later of two message times; a time that is no time counts for nothing.
 * @param {string | null} a
 * @param {string | undefined} b
 */
function later(a, b) {
  if (!b || Number.isNaN(Date.parse(b))) return a;
  return a && Date.parse(a) >= Date.parse(b) ? a : b;
}

/** @param {{ text?: unknown, at?: unknown }} m */
function barMessage(m) {
  return { text: String(m.text ?? ''), at: typeof m.at === 'string' ? m.at : undefined };
}

/** @param {number} count */
function buzz(count) {
  if (count > 0 && navigator.vibrate) navigator.vibrate(200);
}

/**
 * A message the bar has just sent.
 * @param {{ text?: unknown, at?: unknown }} m
 */
export function messageArrived(m) {
  const message = barMessage(m);
  state.messages.unshift(message);
  state.messages.length = Math.min(state.messages.length, MESSAGES_KEPT);
  const u = unseenOfThisPhone();
  u.unseen.unshift(message);
  u.unseen.length = Math.min(u.unseen.length, MESSAGES_KEPT);
  u.heardUntil = later(u.heardUntil, message.at);
  saveUnseen(u);
  buzz(1);
  renderMessages();
}

/**
 * The bar's latest messages, as every welcome repeats them (oldest first). Those newer than
 * any this phone had heard came while it was away: unseen. The first welcome after a pairing
 * only sets the mark, so a newly paired phone is not handed the terminal's old messages.
 * @param {unknown} list
 */
export function messagesWelcomed(list) {
  const all = Array.isArray(list) ? list.map(barMessage) : [];
  state.messages = all.slice(-MESSAGES_KEPT).reverse();
  const u = unseenOfThisPhone();
  const mark = u.heardUntil;
  const missed = mark === null ? [] : all.filter((m) => later(mark, m.at) !== mark);
  for (const m of missed) u.unseen.unshift(m);
  u.unseen.length = Math.min(u.unseen.length, MESSAGES_KEPT);
  // Welcomed once: '' while it has heard no message, so the next welcome's are all missed.
  u.heardUntil = mark ?? '';
  for (const m of all) u.heardUntil = later(u.heardUntil, m.at);
  saveUnseen(u);
  buzz(missed.length);
  renderMessages();
}

/**
 * The waiter tapped "Visto" on this message.
 * @param {BarMessage} message
 */
function seen(message) {
  const u = unseenOfThisPhone();
  u.unseen = u.unseen.filter((m) => m !== message);
  saveUnseen(u);
  renderMessages();
}

/** @param {BarMessage} m */
function banner(m) {
  const box = element('div', 'banner');
  const what = element('span', 'banner-what', 'Mensagem do bar ');
  what.append(element('span', 'at', clockTime(m.at)));
  const seenButton = element('button', 'seen', 'Visto');
  seenButton.setAttribute('type', 'button');
  seenButton.addEventListener('click', () => seen(m));
  box.append(what, element('span', 'banner-text', m.text), seenButton);
  return box;
}

export function renderMessages() {
  const { unseen } = unseenOfThisPhone();
  const banners = byId('banner');
  banners.hidden = unseen.length === 0;
  banners.replaceChildren(...unseen.map(banner));
  const list = byId('messages');
  list.replaceChildren();
  for (const m of state.messages) {
    const li = element('li', 'message');
    li.append(element('span', 'at', clockTime(m.at)), element('span', 'text', m.text));
    list.append(li);
  }
}
