// The phone's order terminal: pairs once, proves its secret on every connection, shows the
// menu, takes orders and shows the bar's messages. Orders live in localStorage until the
// server acknowledges them, so a reload or a lost connection never loses or doubles one.
//
// One module per concern: state.js holds all the state, storage.js what survives a reload,
// connection.js the socket, session.js what the server says, outbox.js the orders sent,
// menu.js the menu, draft.js the order being taken, messages.js the bar's messages,
// ready.js the stations' "pronto", views.js the screen around them.
import { checkOnReturn, connect, listen, networkLost, reconnectIfClosed } from './connection.js';
import { buttonById, byId, inputById } from './dom.js';
import { clearDraft, renderDraft, renderResults, showReview, tableNumber } from './draft.js';
import { queueOrder, renderOrders } from './outbox.js';
import { receive, takePairingCode } from './session.js';
import { state } from './state.js';
import { renderMessages } from './messages.js';
import { renderReady } from './ready.js';
import { networkBack, renderLink, showApp, showUnpaired, tabReturned } from './views.js';

function sendDraft() {
  const table = tableNumber();
  if (table === null || state.draft.size === 0) return;
  const id = queueOrder(table, state.draft);
  clearDraft();
  // Sent or waiting for the network, the order just taken is in view.
  byId('orders').querySelector(`li[data-id="${id}"]`)?.scrollIntoView({ block: 'center' });
}

function start() {
  state.pairingCode = takePairingCode();
  listen(receive);
  inputById('search').addEventListener('input', renderResults);
  inputById('table').addEventListener('input', renderDraft);
  buttonById('review').addEventListener('click', () => showReview(true));
  buttonById('edit').addEventListener('click', () => showReview(false));
  buttonById('send').addEventListener('click', sendDraft);
  window.addEventListener('online', reconnectIfClosed);
  window.addEventListener('online', networkBack);
  window.addEventListener('offline', networkLost);
  setInterval(renderLink, 1000); // the badge's "há 12 s" moves
  document.addEventListener('visibilitychange', checkOnReturn);
  document.addEventListener('visibilitychange', tabReturned);
  renderOrders();
  renderMessages(); // the unseen ones, kept from before a reload
  renderReady();
  renderDraft();
  // A new code pairs again, also a phone already paired (a new terminal number, a revoked one).
  if (state.credentials) showApp();
  else showUnpaired();
  byId('pairing').hidden = !state.pairingCode;
  if (state.credentials || state.pairingCode) connect();
}

start();
