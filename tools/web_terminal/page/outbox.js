// The orders sent from this phone: stored before they are first sent, sent again on every
// welcome until the server acknowledged them, and listed with where each one is.
import { send } from './connection.js';
import { byId, clockTime, element } from './dom.js';
import { itemLabel } from './menu.js';
import { refusalText } from './refusals.js';
import { newOrderId } from './proof.js';
import { state } from './state.js';
import { saveOrders } from './storage.js';

/** @typedef {import('./state.js').Order} Order */

/** @param {Order} order */
function sendOrder(order) {
  send({ type: 'order', id: order.id, table: order.table, items: order.items });
}

function keep() {
  state.orders = saveOrders(state.orders);
}

/**
 * Queues a new order; it goes now if the server welcomed this phone, else on the next welcome.
 * @param {number} table
 * @param {Map<number, number>} draft plu -> quantity
 * @returns {string} the order's id
 */
export function queueOrder(table, draft) {
  /** @type {Order} */
  const order = {
    id: newOrderId(),
    table,
    items: [...draft].map(([plu, qty]) => ({ plu, qty })),
    createdAt: new Date().toISOString(),
  };
  state.orders.push(order);
  keep(); // stored before it is sent, so a reload resends it
  if (state.connection.welcomed) sendOrder(order);
  renderOrders();
  return order.id;
}

export function resendPending() {
  for (const o of state.orders) {
    if (!o.ackedAt && !o.refused) sendOrder(o);
  }
}

/**
 * @param {string} id
 * @param {string} [at]
 */
export function acked(id, at) {
  const order = state.orders.find((o) => o.id === id);
  if (!order || order.ackedAt) return;
  order.ackedAt = at || new Date().toISOString();
  keep();
  renderOrders();
}

/**
 * The server stored the order; it goes to the base with the terminal's link.
 * @param {string} id
 */
export function queued(id) {
  const order = state.orders.find((o) => o.id === id);
  if (!order || order.queuedAt || order.ackedAt) return;
  order.queuedAt = new Date().toISOString();
  keep();
  renderOrders();
}

/**
 * One order refused; it is not sent again.
 * @param {string} id
 * @param {string} code the refusal's code
 * @param {string} reason the server's words, kept out of sight
 */
export function refusedOrder(id, code, reason) {
  const order = state.orders.find((o) => o.id === id);
  if (!order) return;
  order.refused = code;
  order.refusedDetail = reason;
  keep();
  renderOrders();
}

/** The phone was revoked: the orders the server never stored are never sent. */
export function revokedOrders() {
  for (const o of state.orders) {
    if (!o.ackedAt && !o.queuedAt && !o.refused) o.refused = 'revoked';
  }
  keep();
  renderOrders();
}

/**
 * Where an order is, in words, and the badge's state for it.
 * @param {Order} o
 * @returns {[string, string]}
 */
function whereIs(o) {
  if (o.ackedAt) return [`no bar ${clockTime(o.ackedAt)}`, 'acked'];
  if (o.refused === 'revoked') return ['não enviado: telefone revogado', 'refused'];
  if (o.refused) return [`recusado: ${refusalText(o.refused)}`, 'refused'];
  if (o.queuedAt) return ['no servidor, à espera da base', 'queued'];
  return ['a enviar', 'sending'];
}

export function renderOrders() {
  const list = byId('orders');
  list.replaceChildren();
  for (const o of [...state.orders].reverse()) {
    const li = element('li', 'order');
    li.dataset.id = o.id;
    // Tapped open, it shows what was sent.
    const details = element('details');
    const summary = element('summary');
    const count = o.items.reduce((sum, i) => sum + i.qty, 0);
    summary.append(element('span', 'what', `Mesa ${o.table} · ${count} ${count === 1 ? 'artigo' : 'artigos'}`));
    const [status, where] = whereIs(o);
    const badge = element('span', 'status', status);
    badge.dataset.state = where;
    if (o.refusedDetail) badge.dataset.reason = o.refusedDetail; // the server's English, unshown
    summary.append(badge);
    const items = element('ul', 'order-items');
    for (const i of o.items) {
      const line = element('li');
      line.append(`${i.qty} × `, itemLabel(i.plu));
      items.append(line);
    }
    details.append(summary, items);
    li.append(details);
    list.append(li);
  }
}
