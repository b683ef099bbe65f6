// The page's state, all of it in one object; the views are drawn from it.

/**
 * @typedef {{ terminal: number, phone: string, secret: string }} Credentials
 * @typedef {{ plu: number, qty: number }} Item
 * @typedef {{ id: string, table: number, items: Item[], createdAt: string, queuedAt?: string,
 *             ackedAt?: string, refused?: string, refusedDetail?: string }} Order
 *   An order kept until the base acknowledged it; `queuedAt` when the server stored it;
 *   `refused` the refusal's code when it never will be sent, `refusedDetail` the server's reason.
 * @typedef {{ text: string, at?: string }} BarMessage
 * @typedef {{ phone: string, heardUntil: string | null, unseen: BarMessage[] }} UnseenMessages
 *   The bar's messages the waiter has not yet marked seen, newest first, kept for the phone
 *   paired as `phone`; `heardUntil` the time of the newest message this phone has heard ('' none
 *   yet, null before its first welcome), so a message that arrived while it was away is told
 *   from those it already had.
 * @typedef {'connecting' | 'offline' | 'unreachable' | 'connected' | 'registered' | 'off-air' |
 *           'revoked' | 'replaced'} Link
 *   connecting: the phone has a network and has not heard the server yet; offline: the phone
 *   has no network; unreachable: it has, but the server does not answer; connected: the
 *   server welcomed it and waits for the base; registered: the base answers; off-air: the
 *   base said it goes off the air; revoked: the server no longer knows the phone; replaced:
 *   another tab of this phone took over the connection.
 * @typedef {ReturnType<typeof setTimeout>} Timer
 * @typedef {{
 *   socket: WebSocket | null,
 *   welcomed: boolean,
 *   nonce: string | null,
 *   retryMs: number,
 *   retryTimer: Timer | null,
 *   openTimer: Timer | null,
 *   pingTimer: ReturnType<typeof setInterval> | null,
 *   pongTimer: Timer | null,
 * }} Connection
 *   The socket of the moment, the challenge it signs, and the timers that watch it.
 */

import { loadCredentials, loadOrders, loadUnseen } from './storage.js';

export const FIRST_RETRY_MS = 1000;

export const state = {
  /** @type {Credentials | null} */
  credentials: loadCredentials(),
  /** @type {string | null} a pairing code from the address, until it is used */
  pairingCode: null,
  /** @type {Order[]} oldest first */
  orders: loadOrders(),
  /** @type {Map<number, string>} plu -> name */
  menu: new Map(),
  /** @type {{ received: number, total: number } | null} while an automatic download runs */
  download: null,
  /** @type {BarMessage[]} newest first */
  messages: [],
  /** @type {Map<number, number>} plu -> quantity, in the order they were added */
  draft: new Map(),
  /** @type {Link} until the page hears the server, it is connecting whenever it can */
  link: navigator.onLine ? 'connecting' : 'offline',
  /** @type {number} when the link entered its state, ms since 1970, as the phone saw it */
  linkSince: Date.now(),
  /** @type {boolean} the base answered since this socket was welcomed */
  baseAnswered: false,
  /** @type {boolean} the server refused this phone's pairing: the form stays locked */
  revoked: false,
  /** @type {boolean} another tab or browser of this phone took over; back when looked at */
  replaced: false,
  /** @type {UnseenMessages | null} */
  unseen: loadUnseen(),
  /** @type {Connection} */
  connection: {
    socket: null,
    welcomed: false,
    nonce: null,
    retryMs: FIRST_RETRY_MS,
    retryTimer: null,
    openTimer: null,
    pingTimer: null,
    pongTimer: null,
  },
};
