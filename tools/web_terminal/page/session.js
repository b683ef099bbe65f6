// What the server says, answered: the challenge with a pairing code or a hello, the pairing,
// the welcome, the bar's pushes, acknowledgements and refusals.
import * as connection from './connection.js';
import { renderOrderForm, renderResults } from './draft.js';
import { downloadProgress, setMenu, startDownload } from './menu.js';
import { messageArrived, messagesWelcomed } from './messages.js';
import { acked, queued, refusedOrder, renderOrders, resendPending, revokedOrders } from './outbox.js';
import { helloProof } from './proof.js';
import { REVOKING_CODES, refusalText } from './refusals.js';
import { state } from './state.js';
import { saveCredentials } from './storage.js';
import { hideRefused, linkFromServer, lockForm, setLink, showApp, showRefused, showUnpaired,
         welcomeEndsRefusal } from './views.js';

/**
 * One message from the server.
 * @param {Record<string, any>} m
 */
export function receive(m) {
  switch (m.type) {
    case 'challenge': return answerChallenge(m.nonce);
    case 'paired': return paired(m);
    case 'welcome': return welcomed(m);
    case 'link': return setLink(linkFromServer(m.state));
    case 'queued': return queued(m.id); // stored by the server; the base has yet to take it
    case 'acked': return acked(m.id, m.at);
    case 'message': return messageArrived(m);
    case 'clear': startDownload(); return renderResults();
    case 'download': return downloadProgress(m.received, m.total);
    case 'menu': setMenu(m); renderOrders(); return renderOrderForm();
    case 'error': return refused(m);
    default: return;
  }
}

/** @param {string} nonce */
function answerChallenge(nonce) {
  state.connection.nonce = nonce;
  if (state.pairingCode) {
    connection.send({ type: 'pair', code: state.pairingCode });
  } else if (state.credentials) {
    sayHello();
  }
}

function sayHello() {
  if (!state.credentials || state.connection.nonce === null) return;
  const { terminal, phone, secret } = state.credentials;
  connection.send({ type: 'hello', terminal, phone, proof: helloProof(secret, state.connection.nonce) });
}

/** @param {Record<string, any>} m */
function paired(m) {
  forgetPairingCode();
  state.credentials = { terminal: m.terminal, phone: m.phone, secret: m.secret };
  saveCredentials(state.credentials);
  if (state.revoked) { // paired again after a revocation: the form is open again
    state.revoked = false;
    lockForm(false);
    hideRefused();
    setLink('connected');
  }
  showApp();
  sayHello();
}

/** @param {Record<string, any>} m */
function welcomed(m) {
  state.replaced = false;
  connection.welcomed();
  welcomeEndsRefusal();
  setLink(linkFromServer(m.link));
  if (m.menu) {
    setMenu(m.menu);
    renderOrders();
    renderOrderForm();
  }
  messagesWelcomed(m.messages);
  resendPending();
}

/** @param {Record<string, any>} m */
function refused(m) {
  if (m.id) { // one order refused; the socket stays open
    refusedOrder(m.id, String(m.code || ''), String(m.reason || ''));
    return;
  }
  if (state.pairingCode) {
    forgetPairingCode();
    const text = `O código de emparelhamento não foi aceite: ${refusalText(m.code)} ` +
                 'Peça um novo código ao gerente.';
    if (!state.credentials) return showUnpaired(text, m.reason);
    return showRefused(text, m.reason, false); // still paired as before: the reconnect says hello
  }
  if (REVOKING_CODES.has(m.code)) return revoked(m);
  if (m.code === 'replaced') { // the badge says so; the tab takes over when looked at again
    state.replaced = true;
    return;
  }
  showRefused(refusalText(m.code), m.reason, true);
}

/**
 * The server no longer knows this phone. The form is locked and the phone stops calling
 * the server until a new pairing code is opened. Orders the server had not stored are
 * never sent: they are marked "não enviado", so the waiter takes them to the bar by word
 * of mouth; those the server stored stay with the terminal on the server.
 * @param {Record<string, any>} m
 */
function revoked(m) {
  state.revoked = true;
  setLink('revoked');
  lockForm(true);
  revokedOrders();
  showRefused(`${refusalText(m.code)} Os pedidos por enviar não seguem: leve-os ao bar. ` +
              'Peça ao gerente um novo código de emparelhamento.', m.reason, false);
}

/**
 * The code travels in the fragment, never to the server's logs; once used it leaves the
 * address bar, so it is neither bookmarked nor shown to the next person holding the phone.
 * @returns {string | null}
 */
export function takePairingCode() {
  return new URLSearchParams(location.hash.slice(1)).get('code');
}

function forgetPairingCode() {
  state.pairingCode = null;
  history.replaceState(null, '', '/');
}

