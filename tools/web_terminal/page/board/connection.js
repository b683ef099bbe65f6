// The board's WebSocket (/board/ws): says hello with the screen's credential, hands every
// message on, pings, and opens a new socket after a close or a silence, waiting longer each
// time, until the server refuses the screen.

/**
 * @typedef {import('./cards.js').Card} Card
 * @typedef {{ type: 'hello', view: string, token?: string, code?: string, manager?: string }} Hello
 *   The screen's first message: its view and exactly one credential.
 * @typedef {{ type: 'serve', id: number } | { type: 'undo' } | { type: 'ping' }
 *   | { type: 'recall' } | { type: 'restore', id: number }} ScreenMessage
 *   What the screen says after its hello.
 * @typedef {{ type: 'board', orders: Card[], journal: string | null, token?: string }
 *   | { type: 'added', orders: Card[] }
 *   | { type: 'served', id: number }
 *   | { type: 'restored', order: Card }
 *   | { type: 'journal', problem: string | null }
 *   | { type: 'pong' }
 *   | { type: 'recalled', orders: (Card & { servedMs: number })[] }
 *   | { type: 'revoked' }
 *   | { type: 'refused', reason: string, code?: string }} ServerMessage
 *   What the server says (docs/web-terminal.md, "Messages").
 */

const PING_EVERY_MS = 5000;
const SILENCE_LIMIT_MS = 12000; // nothing heard for this long: the server is gone
const RETRY_MS = [500, 1000, 2000, 5000];

export class BoardConnection {
  /**
   * `hello()` gives the hello to send, or null when the screen has no credential;
   * `onMessage(message, hello)` and `onOnline(online)` are told what happens.
   * @param {{
   *   hello: () => Hello | null,
   *   onMessage: (message: ServerMessage, hello: Hello) => void,
   *   onOnline: (online: boolean) => void,
   * }} handlers
   */
  constructor({ hello, onMessage, onOnline }) {
    this.hello = hello;
    this.onMessage = onMessage;
    this.onOnline = onOnline;
    /** @type {WebSocket | null} open or opening */
    this.socket = null;
    this.refused = false;
    this.attempt = 0;
    this.heardAt = 0;
    setInterval(() => this.ping(), PING_EVERY_MS);
  }

  get open() { return this.socket?.readyState === WebSocket.OPEN; }

  // Opens a socket unless one is open or opening; false when there is no credential.
  start() {
    if (this.socket) return true;
    const hello = this.hello();
    if (!hello) return false;
    this.refused = false;
    const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/board/ws`;
    const current = new WebSocket(url);
    this.socket = current;
    current.onopen = () => {
      this.attempt = 0;
      this.heardAt = Date.now();
      current.send(JSON.stringify(hello));
      this.onOnline(true);
    };
    current.onmessage = (event) => {
      this.heardAt = Date.now();
      /** @type {ServerMessage} */
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      if (message.type === 'refused') this.refused = true;
      this.onMessage(message, hello);
    };
    current.onclose = () => this.closed(current);
    return true;
  }

  /**
   * A hello the server refused is not said again; a new credential starts it again.
   * @param {WebSocket} socket
   */
  closed(socket) {
    if (this.socket !== socket) return;
    this.socket = null;
    this.onOnline(false);
    if (this.refused) return;
    const wait = RETRY_MS[Math.min(this.attempt, RETRY_MS.length - 1)];
    this.attempt += 1;
    setTimeout(() => this.start(), wait);
  }

  /** @param {ScreenMessage} message */
  send(message) {
    if (this.open) this.socket?.send(JSON.stringify(message));
  }

  ping() {
    if (!this.open || !this.socket) return;
    if (Date.now() - this.heardAt > SILENCE_LIMIT_MS) {
      // A server that stopped answering: drop the socket and start again.
      const stale = this.socket;
      this.closed(stale);
      stale.close();
      return;
    }
    this.send({ type: 'ping' });
  }
}
