// The page's state, all of it in one object; the views are drawn from it.

/**
 * @typedef {{ terminal: number, phone: string, secret: string }} Credentials
 * @typedef {{ plu: number, qty: number }} Item
 * @typedef {{ id: string, table: number, items: Item[], createdAt: string,
 *             ackedAt?: string, refused?: string }} Order
 *   An order kept until the server acknowledged it; `refused` says why it never will be.
 * @typedef {{ text: string, at?: string }} BarMessage
 * @typedef {'offline' | 'connected' | 'registered' | 'off-air'} Link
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

import { loadCredentials, loadOrders } from './storage.js';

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
  /** @type {Link} */
  link: 'offline',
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
