// The board's WebSocket (/board/ws): answers the server's challenge with a pairing (a code in
// the address) or a hello (the screen's id and secret), seals every message after the hello
// and opens every one the server sends (docs/web-terminal.md, "Opening a screen"), pings, and
// opens a new socket after a close, a silence or a message that fails its authentication,
// waiting longer each time, until the server refuses the screen for good.
import { open, sameText, seal } from '../channel.js';
import { PROTOCOL_VERSION } from '../limits.js';
import { boardConnectionKeys, boardHelloProof, boardPairedProof, newKeyPair, pairing,
         randomBase64url } from '../proof.js';

/**
 * @typedef {import('./cards.js').Card} Card
 * @typedef {{ screen: string, secret: string }} Screen
 *   A paired screen: its id and the secret both sides derived (base64url), never sent.
 * @typedef {{ code: string } | { screen: Screen }} Credential
 *   A one-time code to pair with, or the screen's pairing.
 * @typedef {{ type: 'serve', id: number } | { type: 'undo' } | { type: 'ping' }
 *   | { type: 'recall' } | { type: 'restore', id: number }} ScreenMessage
 *   What the screen says after its hello.
 * @typedef {{ type: 'board', orders: Card[], journal: string | null }
 *   | { type: 'added', orders: Card[] }
 *   | { type: 'served', id: number }
 *   | { type: 'restored', order: Card }
 *   | { type: 'journal', problem: string | null }
 *   | { type: 'pong' }
 *   | { type: 'recalled', orders: (Card & { servedMs: number })[] }
 *   | { type: 'revoked' }
 *   | { type: 'refused', code: string, reason: string }} ServerMessage
 *   What the server says (docs/web-terminal.md, "Messages").
 */

const PING_EVERY_MS = 5000;
const SILENCE_LIMIT_MS = 12000; // nothing heard for this long: the server is gone
const RETRY_MS = [500, 1000, 2000, 5000];
const NONCE_BYTES = 16;
// Refusals after which calling again cannot help: the code is used up, the pairing is of the
// earlier contract, or the address names a station the server does not know. A screen's own
// pairing ends only on a sealed `revoked`.
const FINAL_REFUSALS = new Set(['pairing-used', 'pairing-expired', 'pair-again', 'unknown-station']);

export class BoardConnection {
  /**
   * `credential()` gives what the screen opens with, or null when it has none; `onPaired`
   * keeps a new pairing; `onMessage(message, authentic)` and `onOnline(online)` are told what
   * happens, `authentic` when the message came sealed under this connection's keys.
   * @param {{
   *   view: string,
   *   credential: () => Credential | null,
   *   onPaired: (screen: Screen) => void,
   *   onMessage: (message: ServerMessage, authentic: boolean) => void,
   *   onOnline: (online: boolean) => void,
   * }} handlers
   */
  constructor({ view, credential, onPaired, onMessage, onOnline }) {
    this.view = view;
    this.credential = credential;
    this.onPaired = onPaired;
    this.onMessage = onMessage;
    this.onOnline = onOnline;
    /** @type {WebSocket | null} open or opening */
    this.socket = null;
    /** @type {import('../channel.js').Channel | null} the keys of the sealed messages */
    this.channel = null;
    /** @type {{ nonce: string, serverKey: string } | null} the server's challenge */
    this.challenge = null;
    /** @type {{ secret: string, transcript: string } | null} waiting for the server's proof */
    this.pairing = null;
    this.refused = false;
    this.attempt = 0;
    this.heardAt = 0;
    setInterval(() => this.ping(), PING_EVERY_MS);
  }

  /** The socket is open and the hello gave it its keys. */
  get open() { return this.socket?.readyState === WebSocket.OPEN && this.channel !== null; }

  // Opens a socket unless one is open or opening; false when there is no credential.
  start() {
    if (this.socket) return true;
    if (!this.credential()) return false;
    this.refused = false;
    this.channel = null;
    this.challenge = null;
    this.pairing = null;
    const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/board/ws`;
    const current = new WebSocket(url);
    this.socket = current;
    current.onopen = () => {
      this.heardAt = Date.now();
      this.onOnline(true);
    };
    current.onmessage = (event) => {
      if (this.socket !== current || typeof event.data !== 'string') return;
      this.heardAt = Date.now();
      if (!this.read(event.data)) this.lose(current);
    };
    current.onclose = () => this.lose(current);
    return true;
  }

  /**
   * One text from the server; false when it may not be the server's, and the socket is given up.
   * @param {string} text
   */
  read(text) {
    if (this.channel && !text.startsWith('{')) {
      const message = /** @type {ServerMessage | null} */ (open(this.channel, text));
      if (!message) return false;
      this.attempt = 0;
      if (message.type === 'revoked' || (message.type === 'refused' && FINAL_REFUSALS.has(message.code))) {
        this.refused = true;
      }
      this.onMessage(message, true);
      return true;
    }
    let message;
    try { message = JSON.parse(text); } catch { return false; }
    if (!message || typeof message !== 'object') return false;
    // After the hello the one unsealed message may be the server's refusal of that hello,
    // before any sealed one; it may as well be anyone's, so it ends no pairing.
    if (this.channel) {
      if (message.type !== 'refused' || this.channel.received > 0) return false;
      if (message.code === 'unknown-station') this.refused = true;
      this.onMessage(message, false);
      return true;
    }
    switch (message.type) {
      case 'challenge': return this.answer(message);
      case 'paired': return this.paired(message);
      case 'refused':
        if (FINAL_REFUSALS.has(message.code) && this.pairing) this.refused = true;
        this.onMessage(message, false);
        return true;
      default: return false;
    }
  }

  /**
   * The challenge: a pairing with the code in the address, else the screen's hello.
   * @param {Record<string, any>} m
   */
  answer(m) {
    const credential = this.credential();
    if (!credential || typeof m.nonce !== 'string' || typeof m.key !== 'string') return false;
    this.challenge = { nonce: m.nonce, serverKey: m.key };
    if ('screen' in credential) return this.hello(credential.screen);
    // The code itself never leaves the screen: it proves the key agreement's transcript.
    const own = newKeyPair();
    let made;
    try {
      made = pairing(credential.code, this.challenge, own, 'board pair');
    } catch {
      return false; // not a key: this challenge is not the server's
    }
    this.pairing = { secret: made.secret, transcript: made.transcript };
    this.socket?.send(JSON.stringify({ type: 'pair', version: PROTOCOL_VERSION, key: own.publicKey,
                                       proof: made.proof }));
    return true;
  }

  /**
   * The server's answer to the pairing: kept only when it proves the same secret.
   * @param {Record<string, any>} m
   */
  paired(m) {
    const waiting = this.pairing;
    this.pairing = null;
    const screen = String(m.screen);
    if (!waiting || typeof m.proof !== 'string' ||
        !sameText(m.proof, boardPairedProof(waiting.secret, waiting.transcript, screen))) {
      this.refused = true;
      this.onMessage({ type: 'refused', code: 'not-proven', reason: 'the pairing was not proven' },
                     false);
      return false;
    }
    const paired = { screen, secret: waiting.secret };
    this.onPaired(paired);
    return this.hello(paired);
  }

  /** @param {Screen} screen */
  hello({ screen, secret }) {
    if (!this.challenge || !this.socket) return false;
    const nonce = randomBase64url(NONCE_BYTES);
    const { nonce: serverNonce } = this.challenge;
    this.socket.send(JSON.stringify({
      type: 'hello', version: PROTOCOL_VERSION, view: this.view, screen, nonce,
      proof: boardHelloProof(secret, serverNonce, nonce, screen, this.view) }));
    // Everything after the hello, both ways, is sealed under this connection's keys.
    this.channel = { ...boardConnectionKeys(secret, serverNonce, nonce), sent: 0, received: 0 };
    return true;
  }

  /**
   * Gives a socket up at once and, unless the screen was refused for good, opens another.
   * @param {WebSocket} socket
   */
  lose(socket) {
    if (this.socket !== socket) return;
    this.socket = null;
    this.channel = null;
    socket.close();
    this.onOnline(false);
    if (this.refused) return;
    const wait = RETRY_MS[Math.min(this.attempt, RETRY_MS.length - 1)];
    this.attempt += 1;
    setTimeout(() => this.start(), wait);
  }

  /** @param {ScreenMessage} message */
  send(message) {
    if (this.open && this.channel) this.socket?.send(seal(this.channel, message));
  }

  ping() {
    if (!this.open || !this.socket) return;
    if (Date.now() - this.heardAt > SILENCE_LIMIT_MS) {
      // A server that stopped answering: drop the socket and start again.
      this.lose(this.socket);
      return;
    }
    this.send({ type: 'ping' });
  }
}
