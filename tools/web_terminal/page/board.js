// The order board: every open order as a card, the oldest first, kept in step with the
// server over /board/ws (docs/web-terminal.md gives the messages). What the screen knows is
// in `state`; the cards, the banner, the count and the pages are drawn from it.
import { beep, setSound, soundOn } from './board/beep.js';
import { CardList, clock } from './board/cards.js';
import { BoardConnection } from './board/connection.js';
import { filterFromSearch } from './board/filter.js';
import { listenToKeys } from './board/keys.js';
import { Pager } from './board/pages.js';
import { RecallPanel } from './board/recall.js';
import { drawTotals } from './board/totals.js';
import { byId } from './dom.js';

/**
 * @typedef {import('./board/cards.js').Card} Card
 * @typedef {import('./board/connection.js').Credential} Credential
 * @typedef {import('./board/connection.js').Screen} Screen
 * @typedef {import('./board/connection.js').ServerMessage} ServerMessage
 */

// The screen's pairing: its id and secret.
const SCREEN_KEY = 'mesnet-board-screen';
// Where a screen paired under the earlier contract kept its token, which crossed the network.
const OLD_TOKEN_KEY = 'mesnet-board-token';
const AGES_EVERY_MS = 15000;
const ANNOUNCE_FOR_MS = 8000;

const filter = filterFromSearch(location.search);

const state = {
  online: false,
  /** whether the journal cannot be read now */
  journalProblem: false,
  /** when this screen last heard from the server while the journal could be read */
  confirmedMs: 0,
  beeps: 0,
};

/** The cards may no longer be what is open: the server or the journal is out of reach. */
const stale = () => !state.online || state.journalProblem;

const pager = new Pager(byId('cards'), (index, count, outOfView) => {
  byId('page').textContent = count > 1
    ? `página ${index + 1}/${count} · ${outOfView} fora de vista` : '';
  document.body.dataset.page = `${index + 1}/${count}`;
});
let redrawing = false;
// Cards came or went: what is drawn from them, once for a whole message of them.
function cardsChanged() {
  if (redrawing) return;
  redrawing = true;
  setTimeout(() => {
    redrawing = false;
    drawCount();
    drawTotals(byId('totals'), cards.orders.values());
    pager.layout();
    recall.changed();
  });
}
const cards = new CardList(byId('cards'), cardsChanged, filter.station);
const recall = new RecallPanel(/** @type {HTMLDialogElement} */ (byId('recall-panel')), {
  ask: () => connection.send({ type: 'recall' }),
  restore: (id) => connection.send({ type: 'restore', id }),
});

function drawBanner() {
  const banner = byId('banner');
  const confirmed = state.confirmedMs
    ? ` Os pedidos mostrados são os confirmados às ${clock(state.confirmedMs, true)}.` : '';
  const text = !state.online ? `Sem ligação ao servidor: a tentar de novo…${confirmed}`
    : state.journalProblem ? `O diário de pedidos não pode ser lido: o servidor tenta de novo.${confirmed}`
    : '';
  banner.textContent = text;
  banner.hidden = !text;
  document.body.dataset.connection = state.online ? 'online' : 'offline';
  document.body.dataset.journal = state.journalProblem ? 'problem' : 'ok';
  const area = byId('cards');
  if (area.classList.contains('stale') !== stale()) {
    area.classList.toggle('stale', stale());
    pager.remeasure();
  }
  area.style.setProperty('--confirmed', `"${state.confirmedMs ? clock(state.confirmedMs, true) : '?'}"`);
  drawCount();
}

// While the screen cannot know what is open, the count says so instead of a number.
function drawCount() {
  const count = byId('count');
  count.textContent = !stale() ? String(cards.size) : cards.size ? `${cards.size}?` : '?';
  count.title = stale() ? 'por confirmar' : '';
  const empty = byId('empty');
  empty.hidden = cards.size > 0;
  empty.textContent = stale() ? 'Os pedidos não podem ser confirmados agora.'
    : 'Nenhum pedido por servir.';
}

/** @param {string} reason the refusal shown; empty for none */
function showLocked(reason) {
  recall.close();
  byId('board').hidden = true;
  byId('locked').hidden = false;
  byId('refused').textContent = reason;
  byId('refused').hidden = !reason;
}

/** @param {Card} order */
function announce(order) {
  const line = byId('announce');
  line.textContent = `Novo pedido: mesa ${order.table}, terminal ${order.terminal}`;
  line.hidden = false;
  const shownAt = Date.now();
  line.dataset.shownAt = String(shownAt);
  setTimeout(() => {
    if (line.dataset.shownAt === String(shownAt)) line.hidden = true;
  }, ANNOUNCE_FOR_MS);
}

/**
 * @param {Card[]} orders
 * @param {boolean} isNew orders the base just accepted, rather than the board or an undo
 */
function addOrders(orders, isNew) {
  const started = window.performance.now();
  /** @type {{ card: HTMLElement, order: Card } | null} */
  let newest = null;
  for (const order of orders) {
    const shown = filter.shown(order);
    const card = shown && cards.place(shown, isNew);
    if (card && shown) newest = { card, order: shown };
  }
  if (!isNew || !newest) return;
  document.body.dataset.addedAt = String(Date.now());
  pager.announce(newest.card);
  announce(newest.order);
  if (soundOn()) {
    state.beeps += 1;
    document.body.dataset.beeps = String(state.beeps);
    beep();
  }
  // Measured up to the next frame drawn with the new cards.
  window.requestAnimationFrame(() => setTimeout(() => {
    document.body.dataset.renderMs = (window.performance.now() - started).toFixed(1);
  }));
}

/**
 * The open orders as the server has them. While the journal cannot be read the server may
 * know none (it was restarted meanwhile): the cards this screen had stay, greyed.
 * @param {Card[]} orders
 * @param {boolean} journalProblem
 */
function replaceOrders(orders, journalProblem) {
  if (journalProblem && !orders.length) return;
  const open = new Set(orders.map((order) => order.id));
  for (const id of [...cards.orders.keys()]) if (!open.has(id)) cards.remove(id);
  addOrders(orders, false);
}

const HOW_TO_PAIR = 'Abra neste ecrã uma nova ligação de web-terminal pair-board.';
const PAIR_AGAIN = 'Este ecrã foi emparelhado à maneira antiga, menos segura, e tem de ser ' +
                   `emparelhado de novo. ${HOW_TO_PAIR}`;

/**
 * What the screen says of a refusal, by its code; the server's English reason stays out of
 * sight, in the text's title.
 * @param {string} code
 */
function refusedText(code) {
  switch (code) {
    case 'pairing-used': return `Recusado: o código não é válido ou já foi usado. ${HOW_TO_PAIR}`;
    case 'pairing-expired': return `Recusado: o código expirou (vale 15 minutos). ${HOW_TO_PAIR}`;
    case 'pair-again': return PAIR_AGAIN;
    case 'not-proven': return 'O emparelhamento não se confirmou: a ligação ao servidor não é ' +
                              `de confiança. ${HOW_TO_PAIR}`;
    case 'not-paired': return 'O servidor não reconhece este ecrã: a tentar de novo. Se foi ' +
                              `desemparelhado, ${HOW_TO_PAIR.toLowerCase()}`;
    default: return 'O servidor recusou este ecrã: a tentar de novo.';
  }
}

/** The code in the address, once used or refused, leaves it: it is neither kept nor shown. */
function forgetCode() {
  if (location.hash) history.replaceState(null, '', location.pathname + location.search);
}

/** @param {ServerMessage} message */
function apply(message) {
  switch (message.type) {
    case 'board':
      byId('locked').hidden = true;
      byId('revoked').hidden = true;
      byId('board').hidden = false;
      state.journalProblem = message.journal !== null;
      cards.setReady((message.ready ?? []).filter((part) => part.station === filter.station)
        .map((part) => part.id));
      replaceOrders(message.orders, state.journalProblem);
      cardsChanged(); // the board may have been hidden: its pages are laid out again
      break;
    case 'added': addOrders(message.orders, true); break;
    case 'served': cards.leave(message.id); break;
    case 'ready': if (message.station === filter.station) cards.markReady(message.id); break;
    case 'restored': addOrders([message.order], false); break;
    case 'journal': state.journalProblem = message.problem !== null; break;
    case 'recalled':
      // Each order as the view shows it: a station's screen lists its own part.
      recall.draw(message.orders.flatMap((order) => {
        const part = filter.shown(order);
        return part ? [{ ...part, servedMs: order.servedMs }] : [];
      }));
      break;
    case 'revoked':
      // Unpaired by `web-terminal revoke-boards`, said sealed: the pairing is of no more use.
      localStorage.removeItem(SCREEN_KEY);
      showLocked('');
      byId('revoked').hidden = false;
      document.body.dataset.revoked = 'yes';
      break;
    case 'refused':
      // Only the address is wrong: the screen stays paired, and says which station.
      if (message.code === 'unknown-station') {
        showBadFilter(`O posto «${filter.station}» não está no ficheiro de postos do servidor: `
          + 'confira o nome no endereço.');
        break;
      }
      // A message of this screen's failed its authentication on the way: the socket ends and
      // the next one carries on, as after any lost socket.
      if (message.code === 'not-authentic') break;
      // A pairing refused uses the code up; an unsealed refusal of the hello may be anyone's,
      // so the screen keeps its pairing and calls again.
      forgetCode();
      showLocked(refusedText(message.code));
      byId('refused').title = message.reason;
      byId('refused').dataset.code = message.code;
      break;
    default: break;
  }
  if (!state.journalProblem) state.confirmedMs = Date.now();
  drawBanner();
}

/**
 * What the screen opens with: a pairing code in the address, else its pairing.
 * @returns {Credential | null}
 */
function credential() {
  const code = new URLSearchParams(location.hash.slice(1)).get('code');
  if (code) return { code };
  try {
    const kept = JSON.parse(localStorage.getItem(SCREEN_KEY) || 'null');
    if (kept && typeof kept.screen === 'string' && typeof kept.secret === 'string') {
      return { screen: { screen: kept.screen, secret: kept.secret } };
    }
  } catch { /* nothing usable kept */ }
  return null;
}

const connection = new BoardConnection({
  view: filter.view,
  credential,
  onPaired: (screen) => {
    localStorage.setItem(SCREEN_KEY, JSON.stringify(screen));
    localStorage.removeItem(OLD_TOKEN_KEY);
    forgetCode();
  },
  onMessage: apply,
  onOnline: (online) => { state.online = online; drawBanner(); },
});

function start() {
  if (filter.error) return;
  if (connection.start()) return;
  // A token of the earlier contract crossed the network in every hello: it is never sent.
  if (localStorage.getItem(OLD_TOKEN_KEY) !== null) {
    showLocked(PAIR_AGAIN);
    byId('refused').dataset.code = 'pair-again';
    return;
  }
  showLocked('');
}

/**
 * Serves the card's order once: its placeholder takes no second tap.
 * @param {HTMLElement} card
 */
function serve(card) {
  const id = Number(card.dataset.id);
  if (!connection.open || !cards.has(id)) return;
  const next = /** @type {HTMLElement | null} */ (card.nextElementSibling);
  connection.send({ type: 'serve', id });
  cards.leave(id);
  if (card.contains(document.activeElement) && next && !next.hidden) next.focus();
}

/**
 * Tells the waiter the station's part of the card's order is ready: once, on a station's screen.
 * @param {HTMLElement} card
 */
function ready(card) {
  const id = Number(card.dataset.id);
  if (!filter.station || !connection.open || !cards.has(id) || cards.ready.has(id)) return;
  connection.send({ type: 'ready', id });
}

function toggleSound() {
  setSound(!soundOn());
  drawSound();
}

function drawSound() {
  const button = byId('sound');
  button.setAttribute('aria-pressed', String(soundOn()));
  button.textContent = soundOn() ? 'som ligado' : 'som desligado';
}

// ---- what the bar does ----
byId('cards').addEventListener('click', (event) => {
  const target = /** @type {Element} */ (event.target);
  const card = /** @type {HTMLElement | null} */ (target.closest('.order:not(.leaving)'));
  if (card && target.closest('button.ready')) ready(card);
  else if (card) serve(card);
});
byId('undo').addEventListener('click', () => connection.send({ type: 'undo' }));
byId('recall').addEventListener('click', () => recall.open());
byId('sound').addEventListener('click', toggleSound);
listenToKeys({
  serve,
  ready,
  undo: () => connection.send({ type: 'undo' }),
  recall: () => recall.toggle(),
  sound: toggleSound,
  turn: (step) => pager.turn(step),
  hold: () => pager.hold(),
});
for (const kind of ['pointerdown', 'wheel', 'touchmove']) {
  document.addEventListener(kind, () => pager.hold(), { passive: true, capture: true });
}
byId('cards').addEventListener('focusin', (event) => {
  pager.showCard(/** @type {HTMLElement} */ (event.target));
});
// A pairing link opened on a screen that shows the page already changes only the fragment.
window.addEventListener('hashchange', start);
setInterval(() => cards.refreshAges(), AGES_EVERY_MS);

/** @param {string} error why the address shows no board */
function showBadFilter(error) {
  byId('board').hidden = true;
  byId('locked').hidden = true;
  byId('filter-error').textContent = error;
  byId('bad-filter').hidden = false;
}

drawSound();
if (filter.error) {
  showBadFilter(filter.error);
} else {
  byId('filter').textContent = filter.label;
  drawBanner();
  start();
}
