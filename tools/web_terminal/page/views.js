// The screen as a whole: paired or not, the link's badge, a refusal, the bar's messages.
import { byId, clockTime, element } from './dom.js';
import { MESSAGES_KEPT } from './limits.js';
import { state } from './state.js';

/** @typedef {import('./state.js').Link} Link */

/** A base that has not answered a newly welcomed phone for this long is said to be silent. */
export const BASE_PATIENCE_MS = 3000;

/**
 * "8 s", "3 min", "2 h": how long, for the badge.
 * @param {number} ms
 */
export function howLong(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min`;
  return `${Math.floor(s / 3600)} h`;
}

/**
 * The badge's state for a link state the server names.
 * @param {unknown} s
 * @returns {Link}
 */
export function linkFromServer(s) {
  return s === 'registered' || s === 'off-air' ? s : 'connected';
}

/**
 * The badge as it should read now: its state and its Portuguese text. "connected" is the
 * server's "connecting": a base that answered before and no longer does, or that has not
 * answered a new connection in BASE_PATIENCE_MS, is "base sem resposta", with how long.
 * @param {number} now ms since 1970
 * @returns {{ shown: string, label: string }}
 */
export function badge(now) {
  const since = howLong(now - state.linkSince);
  switch (state.link) {
    case 'offline': return { shown: 'offline', label: 'sem rede' };
    case 'unreachable': return { shown: 'unreachable', label: 'servidor inacessível' };
    case 'registered': return { shown: 'registered', label: 'registado na base' };
    case 'off-air': return { shown: 'off-air', label: `base fora do ar há ${since}` };
    case 'revoked': return { shown: 'revoked', label: 'telefone revogado' };
    case 'connected':
      if (!state.baseAnswered && now - state.linkSince < BASE_PATIENCE_MS) {
        return { shown: 'connected', label: 'ligado ao servidor' };
      }
      return { shown: 'base-silent', label: `base sem resposta há ${since}` };
  }
}

/**
 * A revoked phone stays revoked until it is paired again; a socket lost says whether the
 * phone has a network at all.
 * @param {Link} link
 */
export function setLink(link) {
  if (state.revoked && link !== 'revoked') return;
  if (link !== state.link) state.linkSince = Date.now();
  if (link === 'registered') state.baseAnswered = true;
  if (link === 'offline' || link === 'unreachable') state.baseAnswered = false;
  state.link = link;
  renderLink();
}

/** The socket is gone: "sem rede" when the phone has no network, else the server is away. */
export function linkLost() {
  setLink(navigator.onLine ? 'unreachable' : 'offline');
}

/** Drawn again every second, so the times it shows move. */
export function renderLink() {
  const { shown, label } = badge(Date.now());
  const pill = byId('link');
  if (pill.dataset.state !== shown) pill.dataset.state = shown;
  if (pill.textContent !== label) pill.textContent = label;
}

/**
 * Locks the order form while this phone is revoked, and opens it once it is paired again.
 * @param {boolean} locked
 */
export function lockForm(locked) {
  for (const id of ['draft', 'review-panel']) {
    const section = byId(id);
    section.inert = locked;
    section.classList.toggle('locked', locked);
  }
}

/**
 * @param {string} [error]
 * @param {unknown} [reason] the server's reason, shown as a detail
 */
export function showUnpaired(error, reason) {
  byId('app').hidden = true;
  byId('unpaired').hidden = false;
  byId('pairing').hidden = true;
  const box = byId('pair-error');
  fillRefusal(box, error || '', reason);
  box.hidden = !error;
}

export function showApp() {
  byId('unpaired').hidden = true;
  byId('app').hidden = false;
  byId('terminal-name').textContent = `Terminal ${state.credentials?.terminal}`;
}

/**
 * A refusal's Portuguese text, with the server's own reason as a small detail.
 * @param {HTMLElement} box
 * @param {string} text
 * @param {unknown} reason
 */
export function fillRefusal(box, text, reason) {
  box.replaceChildren(element('span', 'refusal-text', text));
  if (typeof reason === 'string' && reason) {
    box.append(' ', element('small', 'detail', `(${reason})`));
  }
}

/**
 * A refused hello is over once a later hello is welcomed; a refused code stays said.
 * @param {string} text
 * @param {unknown} reason the server's reason, shown as a detail
 * @param {boolean} untilWelcome
 */
export function showRefused(text, reason, untilWelcome) {
  const box = byId('refused');
  fillRefusal(box, text, reason);
  box.hidden = false;
  box.dataset.untilWelcome = String(untilWelcome);
}

export function hideRefused() {
  byId('refused').hidden = true;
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
  if (fresh) {
    if (navigator.vibrate) navigator.vibrate(200);
    state.unseenMessage = state.messages[0];
  }
  renderMessages();
}

/** The waiter saw the banner. */
export function messageSeen() {
  state.unseenMessage = null;
  renderMessages();
}

export function renderMessages() {
  const banner = byId('banner');
  banner.hidden = !state.unseenMessage;
  if (state.unseenMessage) {
    byId('banner-at').textContent = clockTime(state.unseenMessage.at);
    byId('banner-text').textContent = state.unseenMessage.text;
  }
  const list = byId('messages');
  list.replaceChildren();
  for (const m of state.messages) {
    const li = element('li', 'message');
    li.append(element('span', 'at', clockTime(m.at)), element('span', 'text', m.text));
    list.append(li);
  }
}
