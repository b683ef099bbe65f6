// The order board: every open order as a card, the oldest first, kept in step with the
// server over /board/ws (docs/web-terminal.md gives the messages). What the screen knows is
// in `state`; the cards, the banner and the count are drawn from it.
import { beep } from './board/beep.js';
import { CardList } from './board/cards.js';
import { BoardConnection } from './board/connection.js';
import { filterFromSearch } from './board/filter.js';

const TOKEN_KEY = 'mesnet-board-token';
const AGES_EVERY_MS = 15000;

const $ = (id) => document.getElementById(id);
const filter = filterFromSearch(location.search);
const cards = new CardList($('cards'));

const state = {
  online: false,
  journalProblem: null,
  beeps: 0,
  manager: null, // the manager's secret typed in, until the server gives a token for it
};

function drawBanner() {
  const banner = $('banner');
  const text = !state.online ? 'Sem ligação ao servidor: a tentar de novo…'
    : state.journalProblem ? `O diário de pedidos não pode ser lido: ${state.journalProblem}`
    : '';
  banner.textContent = text;
  banner.hidden = !text;
  document.body.dataset.connection = state.online ? 'online' : 'offline';
  document.body.dataset.journal = state.journalProblem ? 'problem' : 'ok';
}

function drawCount() {
  $('count').textContent = String(cards.size);
  $('empty').hidden = cards.size > 0;
}

function showLocked(reason) {
  $('board').hidden = true;
  $('locked').hidden = false;
  $('refused').textContent = reason;
  $('refused').hidden = !reason;
}

function addOrders(orders, isNew) {
  const started = performance.now();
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
  requestAnimationFrame(() => setTimeout(() => {
    document.body.dataset.renderMs = (performance.now() - started).toFixed(1);
  }));
}

function refusedText(hello) {
  if (hello.code) return 'Recusado: o código não é válido ou já foi usado.';
  if (hello.manager) return 'Recusado: o segredo do gerente não está certo.';
  return 'Recusado: este ecrã já não está emparelhado.';
}

function apply(message, hello) {
  switch (message.type) {
    case 'board':
      if (message.token) {
        localStorage.setItem(TOKEN_KEY, message.token);
        history.replaceState(null, '', location.pathname + location.search);
      }
      state.manager = null;
      $('locked').hidden = true;
      $('board').hidden = false;
      cards.clear();
      addOrders(message.orders, false);
      state.journalProblem = message.journal;
      break;
    case 'added': addOrders(message.orders, true); break;
    case 'served': cards.drop(message.id); drawCount(); break;
    case 'restored': addOrders([message.order], false); break;
    case 'journal': state.journalProblem = message.problem; break;
    case 'refused':
      if (hello.token) localStorage.removeItem(TOKEN_KEY);
      if (hello.code) history.replaceState(null, '', location.pathname + location.search);
      state.manager = null;
      showLocked(refusedText(hello));
      $('refused').title = message.reason;
      break;
    default: break;
  }
  drawBanner();
}

// The screen's credential: the manager's secret just typed in, else a pairing code in the
// address, else the token an earlier hello gave.
function hello() {
  const code = new URLSearchParams(location.hash.slice(1)).get('code');
  const token = localStorage.getItem(TOKEN_KEY);
  const credential = state.manager ? { manager: state.manager } : code ? { code }
    : token ? { token } : null;
  return credential && { type: 'hello', view: filter.view, ...credential };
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
$('cards').addEventListener('click', (event) => {
  const card = event.target.closest('.order');
  if (card) connection.send({ type: 'serve', id: Number(card.dataset.id) });
});
$('undo').addEventListener('click', () => connection.send({ type: 'undo' }));
$('login').addEventListener('submit', (event) => {
  event.preventDefault();
  state.manager = $('secret').value || null;
  if (state.manager) start();
});
// A pairing link opened on a screen that shows the page already changes only the fragment.
window.addEventListener('hashchange', start);
setInterval(() => cards.refreshAges(), AGES_EVERY_MS);

$('filter').textContent = filter.label;
drawBanner();
start();
