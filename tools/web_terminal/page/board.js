// The order board: every open order as a card, the oldest first, kept in step with the
// server over /board/ws (docs/web-terminal.md gives the messages). State lives in `state`;
// cards are drawn one by one as orders come and go, so a new order costs one card, not a
// redraw of hundreds.

const TOKEN_KEY = 'mesnet-board-token';
const AGE_WARN_MIN = 5;
const AGE_LATE_MIN = 10;
const PING_EVERY_MS = 5000;
const SILENCE_LIMIT_MS = 12000; // no answer for this long: the server is gone
const RETRY_MS = [500, 1000, 2000, 5000];
const NEW_FOR_MS = 8000; // how long a new card stays highlighted

// ---- the filter from the URL: ?terminals=1-5,8&plu=100-199 ----
function parseRanges(text) {
  if (!text) return null;
  const ranges = [];
  for (const part of text.split(',')) {
    const found = /^\s*(\d+)\s*(?:-\s*(\d+))?\s*$/.exec(part);
    if (!found) continue;
    const low = Number(found[1]);
    const high = found[2] === undefined ? low : Number(found[2]);
    ranges.push([Math.min(low, high), Math.max(low, high)]);
  }
  return ranges.length ? ranges : null;
}

const rangesText = (ranges) => ranges.map(([a, b]) => (a === b ? `${a}` : `${a}-${b}`)).join(',');
const inRanges = (ranges, n) => !ranges || ranges.some(([a, b]) => n >= a && n <= b);

const params = new URLSearchParams(location.search);
const filter = { terminals: parseRanges(params.get('terminals')),
                 plu: parseRanges(params.get('plu')) };
// Screens with the same filter share their marks; the server keeps them by this text.
const view = [filter.terminals && `terminals=${rangesText(filter.terminals)}`,
              filter.plu && `plu=${rangesText(filter.plu)}`].filter(Boolean).join('&');

// The card as this screen shows it: only the items of its PLU range; none left, no card.
function shown(order) {
  if (!inRanges(filter.terminals, order.terminal)) return null;
  const items = order.items.filter((item) => inRanges(filter.plu, item.plu));
  return items.length || !filter.plu ? { ...order, items } : null;
}

// ---- state ----
const state = {
  orders: new Map(), // id -> order shown
  connected: false,
  journalProblem: null,
  beeps: 0,
};

// ---- view ----
const $ = (id) => document.getElementById(id);
const cardsEl = $('cards');
const elements = new Map(); // id -> card element

const two = (n) => String(n).padStart(2, '0');
const clock = (ms) => { const d = new Date(ms); return `${two(d.getHours())}:${two(d.getMinutes())}`; };
const ageMinutes = (ms) => Math.max(0, Math.floor((Date.now() - ms) / 60000));

function setAge(element, receivedMs) {
  const minutes = ageMinutes(receivedMs);
  element.querySelector('.age').textContent = `${minutes} min`;
  element.dataset.age = minutes >= AGE_LATE_MIN ? 'late' : minutes >= AGE_WARN_MIN ? 'warn' : 'ok';
}

function cardElement(order) {
  const card = document.createElement('article');
  card.className = 'order';
  card.dataset.id = order.id;
  card.dataset.terminal = order.terminal;
  card.dataset.receivedMs = order.receivedMs;
  card.innerHTML = '<div class="head"><span class="table"></span><span class="terminal"></span></div>'
    + '<div class="when"><span class="time"></span><span class="age"></span></div><ul></ul>';
  const table = card.querySelector('.table');
  table.append(Object.assign(document.createElement('small'), { textContent: 'Mesa' }),
               ` ${order.table}`);
  card.querySelector('.terminal').textContent = `Terminal ${order.terminal}`;
  card.querySelector('.time').textContent = clock(order.receivedMs);
  const list = card.querySelector('ul');
  for (const item of order.items) {
    const line = document.createElement('li');
    line.dataset.plu = item.plu;
    line.textContent = `${item.quantity} × ${item.name || `PLU ${item.plu}`}`;
    list.append(line);
  }
  card.title = 'Tocar para marcar como servido';
  setAge(card, order.receivedMs);
  return card;
}

// Puts the card in its place by id: new orders go last, a card brought back goes between.
function place(order, isNew) {
  if (elements.has(order.id)) return;
  const card = cardElement(order);
  let before = null;
  for (const [id, element] of elements) {
    if (id > order.id && (!before || id < Number(before.dataset.id))) before = element;
  }
  cardsEl.insertBefore(card, before);
  elements.set(order.id, card);
  if (isNew) {
    card.classList.add('new');
    setTimeout(() => card.classList.remove('new'), NEW_FOR_MS);
  }
}

function drop(id) {
  elements.get(id)?.remove();
  elements.delete(id);
}

function drawCounts() {
  $('count').textContent = String(state.orders.size);
  $('empty').hidden = state.orders.size > 0;
}

function drawBanner() {
  const banner = $('banner');
  const text = !state.connected ? 'Sem ligação ao servidor: a tentar de novo…'
    : state.journalProblem ? `O diário de pedidos não pode ser lido: ${state.journalProblem}`
    : '';
  banner.textContent = text;
  banner.hidden = !text;
  document.body.dataset.connection = state.connected ? 'online' : 'offline';
  document.body.dataset.journal = state.journalProblem ? 'problem' : 'ok';
}

function showLocked(reason) {
  $('board').hidden = true;
  $('locked').hidden = false;
  $('refused').textContent = reason || '';
  $('refused').hidden = !reason;
}

// ---- sound: a short beep; browsers allow it once the screen was touched ----
let audio = null;
function beep() {
  state.beeps += 1;
  document.body.dataset.beeps = String(state.beeps);
  try {
    audio = audio || new AudioContext();
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.frequency.value = 880;
    gain.gain.setValueAtTime(0.2, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.25);
    tone.connect(gain).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.25);
  } catch { /* no sound on this screen */ }
}
document.addEventListener('pointerdown', () => audio?.resume?.(), { capture: true });

// ---- applying the server's messages ----
function addOrders(orders, isNew) {
  const started = performance.now();
  let added = 0;
  for (const order of orders) {
    const card = shown(order);
    if (!card || state.orders.has(card.id)) continue;
    state.orders.set(card.id, card);
    place(card, isNew);
    added += 1;
  }
  drawCounts();
  if (isNew && added) {
    document.body.dataset.addedAt = String(Date.now());
    beep();
    // Measured up to the next frame drawn with the new cards.
    requestAnimationFrame(() => setTimeout(() => {
      document.body.dataset.renderMs = (performance.now() - started).toFixed(1);
    }));
  }
}

function apply(message) {
  switch (message.type) {
    case 'board':
      if (message.token) {
        localStorage.setItem(TOKEN_KEY, message.token);
        history.replaceState(null, '', location.pathname + location.search);
      }
      $('locked').hidden = true;
      $('board').hidden = false;
      for (const id of [...elements.keys()]) drop(id);
      state.orders.clear();
      addOrders(message.orders, false);
      state.journalProblem = message.journal;
      break;
    case 'added': addOrders(message.orders, true); break;
    case 'served': state.orders.delete(message.id); drop(message.id); drawCounts(); break;
    case 'restored': addOrders([message.order], false); break;
    case 'journal': state.journalProblem = message.problem; break;
    case 'refused':
      refused = true;
      if (credential.token) localStorage.removeItem(TOKEN_KEY);
      showLocked(credential.code ? 'Recusado: o código não é válido ou já foi usado.'
        : credential.manager ? 'Recusado: o segredo do gerente não está certo.'
        : 'Recusado: este ecrã já não está emparelhado.');
      $('refused').title = message.reason;
      break;
    default: break;
  }
  drawBanner();
}

// ---- the connection ----
let socket = null;
let credential = null;
let refused = false;
let attempt = 0;
let heardAt = 0;

function credentialNow() {
  const code = new URLSearchParams(location.hash.slice(1)).get('code');
  if (code) return { code };
  const token = localStorage.getItem(TOKEN_KEY);
  return token ? { token } : null;
}

function connect(given) {
  credential = given || credentialNow();
  if (!credential) { showLocked(''); return; }
  refused = false;
  const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/board/ws`;
  const current = new WebSocket(url);
  socket = current;
  current.onopen = () => {
    attempt = 0;
    heardAt = Date.now();
    state.connected = true;
    current.send(JSON.stringify({ type: 'hello', view, ...credential }));
    drawBanner();
  };
  current.onmessage = (event) => {
    heardAt = Date.now();
    try { apply(JSON.parse(event.data)); } catch { /* not ours to show */ }
  };
  current.onclose = () => {
    if (socket !== current) return;
    socket = null;
    state.connected = false;
    drawBanner();
    if (refused) return;
    // A code is used up once: the token it gave is what a new socket shows.
    setTimeout(() => connect(), RETRY_MS[Math.min(attempt++, RETRY_MS.length - 1)]);
  };
}

setInterval(() => {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  if (Date.now() - heardAt > SILENCE_LIMIT_MS) {
    // A server that stopped answering: drop the socket and start again.
    const stale = socket;
    stale.onclose();
    stale.close();
    return;
  }
  socket.send(JSON.stringify({ type: 'ping' }));
}, PING_EVERY_MS);

// Ages move on while nothing else does.
setInterval(() => {
  for (const [id, element] of elements) setAge(element, state.orders.get(id).receivedMs);
}, 15000);

// ---- what the bar does ----
cardsEl.addEventListener('click', (event) => {
  const card = event.target.closest('.order');
  if (card && socket?.readyState === WebSocket.OPEN) {
    socket.send(JSON.stringify({ type: 'serve', id: Number(card.dataset.id) }));
  }
});
$('undo').addEventListener('click', () => {
  if (socket?.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: 'undo' }));
});
$('login').addEventListener('submit', (event) => {
  event.preventDefault();
  const secret = $('secret').value;
  if (secret) connect({ manager: secret });
});

// A pairing link opened on a screen that shows the page already changes only the fragment.
window.addEventListener('hashchange', () => {
  if (!socket && new URLSearchParams(location.hash.slice(1)).get('code')) connect();
});

$('filter').textContent = [filter.terminals && `terminais ${rangesText(filter.terminals)}`,
                           filter.plu && `PLU ${rangesText(filter.plu)}`].filter(Boolean).join(' · ');
drawBanner();
connect();
