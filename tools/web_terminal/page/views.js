// The screen as a whole: paired or not, the link's badge, a refusal.
import { byId, element } from './dom.js';
import { state } from './state.js';

/** @typedef {import('./state.js').Link} Link */

/** A base that has not answered a newly welcomed phone for this long is said to be silent. */
export const BASE_PATIENCE_MS = 3000;

/**
 * "8 s", "3 min", "2 h": how long, for the badge, in whole units, rounded down.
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
    case 'connecting': return { shown: 'connecting', label: 'a ligar ao servidor' };
    case 'offline': return { shown: 'offline', label: 'sem rede' };
    case 'unreachable': return { shown: 'unreachable', label: 'servidor inacessível' };
    case 'registered': return { shown: 'registered', label: 'registado na base' };
    case 'off-air': return { shown: 'off-air', label: `base fora do ar há ${since}` };
    case 'revoked': return { shown: 'revoked', label: 'telefone revogado' };
    case 'replaced': return { shown: 'replaced', label: 'aberto noutro separador' };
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

/**
 * The socket is gone: "sem rede" only when the phone has no network; a tab pushed aside by
 * another tab of this phone says so; else the server is away.
 */
export function linkLost() {
  if (!navigator.onLine) setLink('offline');
  else setLink(state.replaced ? 'replaced' : 'unreachable');
}

/** The browser has a network again: the page is connecting, not without a network. */
export function networkBack() {
  if (state.link === 'offline') setLink(state.replaced ? 'replaced' : 'connecting');
}

/** A tab pushed aside is looked at again and takes the connection back. */
export function tabReturned() {
  if (document.visibilityState === 'visible' && state.link === 'replaced' && !state.replaced) {
    setLink('connecting');
  }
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
 * @param {unknown} [reason] the server's reason, kept out of sight (fillRefusal)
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
 * A refusal in the waiter's words only. The server's own reason is English, for whoever
 * reads its log: it is kept out of sight, in the box's data-reason and the browser's console.
 * @param {HTMLElement} box
 * @param {string} text
 * @param {unknown} reason
 */
export function fillRefusal(box, text, reason) {
  box.replaceChildren(element('span', 'refusal-text', text));
  const detail = typeof reason === 'string' ? reason : '';
  box.dataset.reason = detail;
  if (detail) console.warn(`the server refused: ${detail}`);
}

/**
 * A refused hello is over once a later hello is welcomed; a refused code stays said.
 * @param {string} text
 * @param {unknown} reason the server's reason, kept out of sight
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
