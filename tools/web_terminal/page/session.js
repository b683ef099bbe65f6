// What the server says, answered: the challenge with a pairing code or a hello, the pairing,
// the welcome, the bar's pushes, acknowledgements and refusals.
import * as connection from './connection.js';
import { renderOrderForm, renderResults } from './draft.js';
import { downloadProgress, setMenu, startDownload } from './menu.js';
import { acked, refusedOrder, resendPending } from './outbox.js';
import { helloProof } from './proof.js';
import { state } from './state.js';
import { saveCredentials } from './storage.js';
import { linkFromServer, messageArrived, setLink, showApp, showRefused, showUnpaired,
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
    case 'queued': return; // stored by the server; still "a enviar" until the base has it
    case 'acked': return acked(m.id, m.at);
    case 'message': return messageArrived(m, true);
    case 'clear': startDownload(); return renderResults();
    case 'download': return downloadProgress(m.received, m.total);
    case 'menu': setMenu(m); return renderOrderForm();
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
  showApp();
  sayHello();
}

/** @param {Record<string, any>} m */
function welcomed(m) {
  connection.welcomed();
  welcomeEndsRefusal();
  setLink(linkFromServer(m.link));
  if (m.menu) {
    setMenu(m.menu);
    renderOrderForm();
  }
  state.messages = [];
  for (const msg of m.messages || []) messageArrived(msg, false);
  resendPending();
}

/** @param {Record<string, any>} m */
function refused(m) {
  if (m.id) { // one order refused; the socket stays open
    refusedOrder(m.id, m.reason || 'recusado');
    return;
  }
  const reason = m.reason || 'sem motivo';
  if (state.pairingCode) {
    forgetPairingCode();
    const text = `O código de emparelhamento não foi aceite (${reason}). Peça um novo código.`;
    if (!state.credentials) return showUnpaired(text);
    return showRefused(text, false); // still paired as before: the reconnect says hello
  }
  showRefused(`O servidor recusou este telefone (${reason}). ` +
              'Peça ao gerente para o emparelhar de novo.', true);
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

