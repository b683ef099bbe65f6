// The WebSocket to the server: opened, watched with pings, given up when it hangs or a
// message fails its authentication, and opened again with a growing pause. What arrives goes
// to the handler given to listen(), said whether it came sealed under this connection's keys.
import { open, seal } from './channel.js';
import { FIRST_RETRY_MS, state } from './state.js';
import { linkLost, setLink } from './views.js';

const LAST_RETRY_MS = 10000;
const PING_EVERY_MS = 10000;
const PONG_WITHIN_MS = 5000;
const OPEN_WITHIN_MS = 10000;

/** @typedef {(message: Record<string, any>, authentic: boolean) => void} Receiver */

/** @type {Receiver} */
let receiver = () => {};

/**
 * Where the messages of every socket go.
 * @param {Receiver} receive
 */
export function listen(receive) {
  receiver = receive;
}

export function connect() {
  const c = state.connection;
  if (c.retryTimer) clearTimeout(c.retryTimer);
  c.retryTimer = null;
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const socket = new WebSocket(`${scheme}://${location.host}/ws`);
  c.socket = socket;
  c.welcomed = false;
  c.channel = null;
  // A server that accepted the connection but hangs would keep it opening for minutes.
  c.openTimer = setTimeout(() => lose(socket), OPEN_WITHIN_MS);
  socket.onopen = () => {
    if (c.openTimer) clearTimeout(c.openTimer);
    setLink('connected');
  };
  socket.onmessage = (event) => {
    if (socket !== c.socket || typeof event.data !== 'string') return;
    const message = read(event.data);
    // Someone between the phone and the server forged, altered, replayed, held back or
    // dropped a message: this socket is given up, and the next one carries on.
    if (!message) return lose(socket);
    heard();
    receiver(message.body, message.authentic);
  };
  socket.onclose = () => lose(socket);
}

/**
 * A message as it may come: unsealed until the hello, sealed after it; the one message that
 * may still come unsealed after the hello is the server's refusal of the hello itself.
 * @param {string} text
 * @returns {{ body: Record<string, any>, authentic: boolean } | null}
 */
function read(text) {
  const c = state.connection;
  if (c.channel && !text.startsWith('{')) {
    const body = open(c.channel, text);
    return body && { body, authentic: true };
  }
  let body;
  try {
    body = JSON.parse(text);
  } catch {
    return null;
  }
  if (!body || typeof body !== 'object') return null;
  if (c.channel && (c.welcomed || body.type !== 'error')) return null;
  return { body, authentic: false };
}

/**
 * Gives up a socket at once: closing one whose server hangs would wait for its answer.
 * @param {WebSocket | null} socket
 */
function lose(socket) {
  const c = state.connection;
  if (!socket || socket !== c.socket) return;
  c.socket = null;
  c.welcomed = false;
  c.channel = null;
  if (c.openTimer) clearTimeout(c.openTimer);
  stopHeartbeat();
  socket.close();
  linkLost();
  scheduleReconnect();
}

/** The phone lost its network: the socket is given up now rather than at the next ping. */
export function networkLost() {
  if (state.connection.socket) lose(state.connection.socket);
  else linkLost();
}

function scheduleReconnect() {
  const c = state.connection;
  // A revoked phone tries again only with a new pairing code.
  if (c.retryTimer || (!state.credentials && !state.pairingCode)) return;
  if (state.revoked && !state.pairingCode) return;
  if (state.replaced) return; // the other socket of this phone would be closed in turn
  c.retryTimer = setTimeout(() => connect(), c.retryMs);
  c.retryMs = Math.min(c.retryMs * 2, LAST_RETRY_MS);
}

/**
 * Sends a message, sealed once the hello gave this connection its keys.
 * @param {Record<string, unknown>} message
 */
export function send(message) {
  const { socket, channel } = state.connection;
  if (socket && socket.readyState === WebSocket.OPEN) {
    socket.send(channel ? seal(channel, message) : JSON.stringify(message));
  }
}

/**
 * A server that stops answering leaves the socket open; a ping without an answer gives it
 * up so the reconnect starts.
 */
function probe() {
  const c = state.connection;
  send({ type: 'ping' });
  if (!c.pongTimer) c.pongTimer = setTimeout(() => lose(c.socket), PONG_WITHIN_MS);
}

/** The server welcomed this phone: pings from now on, and the next retry comes soon. */
export function welcomed() {
  const c = state.connection;
  c.welcomed = true;
  c.retryMs = FIRST_RETRY_MS;
  stopHeartbeat();
  c.pingTimer = setInterval(probe, PING_EVERY_MS);
}

/** A phone back from the pocket may have lost its socket while its timers slept. */
export function checkOnReturn() {
  if (document.visibilityState !== 'visible' || !state.credentials) return;
  state.replaced = false; // looked at again, this tab takes over
  if (!state.connection.socket) connect();
  else if (state.connection.welcomed) probe();
}

/** Opens a socket when the network is back and none is open. */
export function reconnectIfClosed() {
  if (!state.connection.socket && state.credentials && !state.replaced) connect();
}

function heard() {
  const c = state.connection;
  if (c.pongTimer) clearTimeout(c.pongTimer);
  c.pongTimer = null;
}

function stopHeartbeat() {
  const c = state.connection;
  if (c.pingTimer) clearInterval(c.pingTimer);
  c.pingTimer = null;
  heard();
}
