// What the server says, answered: the challenge with a pairing or a hello, the pairing,
// the welcome, the bar's pushes, acknowledgements and refusals. Everything after the hello
// comes sealed (connection.js drops what fails); a refusal that came unsealed may be anyone's,
// so it never makes the phone forget its pairing or give its orders up.
import * as connection from './connection.js';
import { renderOrderForm, renderResults } from './draft.js';
import { downloadProgress, setMenu, startDownload } from './menu.js';
import { messageArrived, messagesWelcomed } from './messages.js';
import { readyArrived } from './ready.js';
import { acked, queued, refusedOrder, renderOrders, resendPending, revokedOrders } from './outbox.js';
import { sameText } from './channel.js';
import { PROTOCOL_VERSION } from './limits.js';
import { connectionKeys, helloProof, newKeyPair, pairedProof, pairing, randomBase64url } from './proof.js';
import { REVOKING_CODES, refusalText } from './refusals.js';
import { state } from './state.js';
import { saveCredentials } from './storage.js';
import { hideRefused, linkFromServer, lockForm, setLink, showApp, showRefused, showUnpaired,
         welcomeEndsRefusal } from './views.js';

const NONCE_BYTES = 16;

/**
 * One message from the server.
 * @param {Record<string, any>} m
 * @param {boolean} authentic it came sealed under this connection's keys
 */
export function receive(m, authentic) {
  switch (m.type) {
    case 'challenge': return answerChallenge(m);
    case 'paired': return paired(m);
    case 'welcome': return welcomed(m);
    case 'link': return setLink(linkFromServer(m.state));
    case 'queued': return queued(m.id); // stored by the server; the base has yet to take it
    case 'acked': return acked(m.id, m.at);
    case 'message': return messageArrived(m);
    case 'ready': return readyArrived(m);
    case 'clear': startDownload(); return renderResults();
    case 'download': return downloadProgress(m.received, m.total);
    case 'menu': setMenu(m); renderOrders(); return renderOrderForm();
    case 'error': return refused(m, authentic);
    default: return;
  }
}

/** @param {Record<string, any>} m */
function answerChallenge(m) {
  const c = state.connection;
  c.nonce = String(m.nonce);
  c.serverKey = String(m.key);
  if (state.pairingCode) {
    // The code itself never leaves the phone: it proves the key agreement's transcript.
    const own = newKeyPair();
    let made;
    try {
      made = pairing(state.pairingCode, { nonce: c.nonce, serverKey: c.serverKey }, own);
    } catch {
      return; // not a key: this challenge is not the server's, and the socket will be given up
    }
    c.pairing = { secret: made.secret, transcript: made.transcript };
    connection.send({ type: 'pair', version: PROTOCOL_VERSION, key: own.publicKey, proof: made.proof });
  } else if (state.credentials) {
    sayHello();
  }
}

function sayHello() {
  const c = state.connection;
  if (!state.credentials || c.nonce === null) return;
  const { terminal, phone, secret } = state.credentials;
  const nonce = randomBase64url(NONCE_BYTES);
  connection.send({ type: 'hello', version: PROTOCOL_VERSION, terminal, phone, nonce,
                    proof: helloProof(secret, c.nonce, nonce, terminal, phone) });
  // Everything after the hello, both ways, is sealed under this connection's keys.
  c.channel = { ...connectionKeys(secret, c.nonce, nonce), sent: 0, received: 0 };
}

/** @param {Record<string, any>} m */
function paired(m) {
  const waiting = state.connection.pairing;
  state.connection.pairing = null;
  forgetPairingCode();
  const terminal = Number(m.terminal);
  const phone = String(m.phone);
  // Only the server that held the code derived the same secret and can prove it.
  if (!waiting || typeof m.proof !== 'string' ||
      !sameText(m.proof, pairedProof(waiting.secret, waiting.transcript, terminal, phone))) {
    const text = 'O emparelhamento não se confirmou: a ligação ao servidor não é de confiança. ' +
                 'Peça um novo código ao gerente.';
    if (!state.credentials) showUnpaired(text);
    else showRefused(text, '', false);
    return;
  }
  state.credentials = { terminal, phone, secret: waiting.secret, version: PROTOCOL_VERSION };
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

/**
 * @param {Record<string, any>} m
 * @param {boolean} authentic
 */
function refused(m, authentic) {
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
  // An unsealed refusal of the hello may be the server's (it does not know this phone) or
  // anyone's on the way: it is shown, and the phone keeps calling with its orders kept.
  if (REVOKING_CODES.has(m.code) && authentic) return revoked(m);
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

