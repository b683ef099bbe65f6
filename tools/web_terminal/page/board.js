// The order board: every open order as a card, the oldest first, kept in step with the
// server over /board/ws (docs/web-terminal.md gives the messages). What the screen knows is
// in `state`; the cards, the banner and the count are drawn from it.
import { beep } from './board/beep.js';
import { CardList } from './board/cards.js';
import { BoardConnection } from './board/connection.js';
import { filterFromSearch } from './board/filter.js';
import { byId, inputById } from './dom.js';

/**
 * @typedef {import('./board/cards.js').Card} Card
 * @typedef {import('./board/connection.js').Hello} Hello
 * @typedef {import('./board/connection.js').ServerMessage} ServerMessage
 */

const TOKEN_KEY = 'mesnet-board-token';
const AGES_EVERY_MS = 15000;

const filter = filterFromSearch(location.search);
const cards = new CardList(byId('cards'));

const state = {
  online: false,
  /** @type {string | null} why the journal cannot be read; null while it can */
  journalProblem: null,
  beeps: 0,
  /** @type {string | null} the manager's secret typed in, until the server gives a token for it */
  manager: null,
};

function drawBanner() {
  const banner = byId('banner');
  const text = !state.online ? 'Sem ligação ao servidor: a tentar de novo…'
    : state.journalProblem ? `O diário de pedidos não pode ser lido: ${state.journalProblem}`
    : '';
  banner.textContent = text;
  banner.hidden = !text;
  document.body.dataset.connection = state.online ? 'online' : 'offline';
  document.body.dataset.journal = state.journalProblem ? 'problem' : 'ok';
}

function drawCount() {
  byId('count').textContent = String(cards.size);
  byId('empty').hidden = cards.size > 0;
}

/** @param {string} reason the refusal shown; empty for none */
function showLocked(reason) {
  byId('board').hidden = true;
  byId('locked').hidden = false;
  byId('refused').textContent = reason;
  byId('refused').hidden = !reason;
}

/**
 * @param {Card[]} orders
 * @param {boolean} isNew orders the base just accepted, rather than the board or an undo
 */
function addOrders(orders, isNew) {
  const started = window.performance.now();
  let added = 0;
  for (const order of orders) {
    const card = filter.shown(order);
    if (!card || cards.has(card.id)) continue;
    cards.place(card, isNew);
    added += 1;
  }
  drawCount();
  if (!isNew || !added) return;
  document.body.dataset.addedAt = String(Date.now());
  state.beeps += 1;
  document.body.dataset.beeps = String(state.beeps);
  beep();
  // Measured up to the next frame drawn with the new cards.
  window.requestAnimationFrame(() => setTimeout(() => {
    document.body.dataset.renderMs = (window.performance.now() - started).toFixed(1);
  }));
}

/** @param {Hello} refusedHello */
function refusedText(refusedHello) {
  if (refusedHello.code) return 'Recusado: o código não é válido ou já foi usado.';
  if (refusedHello.manager) return 'Recusado: o segredo do gerente não está certo.';
  return 'Recusado: este ecrã já não está emparelhado.';
}

/**
 * @param {ServerMessage} message
 * @param {Hello} sentHello the hello of the socket the message came on
 */
function apply(message, sentHello) {
  switch (message.type) {
    case 'board':
      if (message.token) {
        localStorage.setItem(TOKEN_KEY, message.token);
        history.replaceState(null, '', location.pathname + location.search);
      }
      state.manager = null;
      byId('locked').hidden = true;
      byId('board').hidden = false;
      cards.clear();
      addOrders(message.orders, false);
      state.journalProblem = message.journal;
      break;
    case 'added': addOrders(message.orders, true); break;
    case 'served': cards.drop(message.id); drawCount(); break;
    case 'restored': addOrders([message.order], false); break;
    case 'journal': state.journalProblem = message.problem; break;
    case 'refused':
      if (sentHello.token) localStorage.removeItem(TOKEN_KEY);
      if (sentHello.code) history.replaceState(null, '', location.pathname + location.search);
      state.manager = null;
      showLocked(refusedText(sentHello));
      byId('refused').title = message.reason;
      break;
    default: break;
  }
  drawBanner();
}

/**
 * The screen's credential: the manager's secret just typed in, else a pairing code in the
 * address, else the token an earlier hello gave.
 * @returns {Hello | null}
 */
function hello() {
  const code = new URLSearchParams(location.hash.slice(1)).get('code');
  const token = localStorage.getItem(TOKEN_KEY);
  const credential = state.manager ? { manager: state.manager } : code ? { code }
    : token ? { token } : null;
  if (!credential) return null;
  return { type: 'hello', view: filter.view, ...credential };
}

const connection = new BoardConnection({
  hello,
  onMessage: apply,
  onOnline: (online) => { state.online = online; drawBanner(); },
});

function start() {
  if (!connection.start()) showLocked('');
}

// ---- what the bar does ----
byId('cards').addEventListener('click', (event) => {
  const target = /** @type {Element} */ (event.target);
  const card = /** @type {HTMLElement | null} */ (target.closest('.order'));
  if (card) connection.send({ type: 'serve', id: Number(card.dataset.id) });
});
byId('undo').addEventListener('click', () => connection.send({ type: 'undo' }));
byId('login').addEventListener('submit', (event) => {
  event.preventDefault();
  state.manager = inputById('secret').value || null;
  if (state.manager) start();
});
// A pairing link opened on a screen that shows the page already changes only the fragment.
window.addEventListener('hashchange', start);
setInterval(() => cards.refreshAges(), AGES_EVERY_MS);

byId('filter').textContent = filter.label;
drawBanner();
start();
