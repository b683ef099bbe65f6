// The screen as a whole: paired or not, the link's badge, a refusal, the bar's messages.
import { byId, clockTime, element } from './dom.js';
import { MESSAGES_KEPT } from './limits.js';
import { state } from './state.js';

/** @typedef {import('./state.js').Link} Link */

/** @type {Record<Link, string>} */
const LINK_LABELS = {
  offline: 'sem rede',
  connected: 'ligado',
  registered: 'registado',
  'off-air': 'base fora do ar',
};

/**
 * The badge's state for a link state the server names.
 * @param {unknown} s
 * @returns {Link}
 */
export function linkFromServer(s) {
  return s === 'registered' || s === 'off-air' ? s : 'connected';
}

/** @param {Link} link */
export function setLink(link) {
  state.link = link;
  const pill = byId('link');
  pill.dataset.state = link;
  pill.textContent = LINK_LABELS[link];
}

/** @param {string} [error] */
export function showUnpaired(error) {
  byId('app').hidden = true;
  byId('unpaired').hidden = false;
  byId('pairing').hidden = true;
  const box = byId('pair-error');
  box.textContent = error || '';
  box.hidden = !error;
}

export function showApp() {
  byId('unpaired').hidden = true;
  byId('app').hidden = false;
  byId('terminal-name').textContent = `Terminal ${state.credentials?.terminal}`;
}

/**
 * A refused hello is over once a later hello is welcomed; a refused code stays said.
 * @param {string} text
 * @param {boolean} untilWelcome
 */
export function showRefused(text, untilWelcome) {
  const box = byId('refused');
  box.textContent = text;
  box.hidden = false;
  box.dataset.untilWelcome = String(untilWelcome);
}

export function welcomeEndsRefusal() {
  const box = byId('refused');
  if (box.dataset.untilWelcome === 'true') box.hidden = true;
}

/**
 * @param {{ text?: unknown, at?: string }} m
 * @param {boolean} fresh just sent by the bar, not one of those the welcome repeats
 */
export function messageArrived(m, fresh) {
  state.messages.unshift({ text: String(m.text || ''), at: m.at });
  state.messages.length = Math.min(state.messages.length, MESSAGES_KEPT);
  if (fresh && navigator.vibrate) navigator.vibrate(200);
  renderMessages();
}

export function renderMessages() {
  const list = byId('messages');
  list.replaceChildren();
  for (const m of state.messages) {
    const li = element('li', 'message');
    li.append(element('span', 'at', clockTime(m.at)), element('span', 'text', m.text));
    list.append(li);
  }
}
