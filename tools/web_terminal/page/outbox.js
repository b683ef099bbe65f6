// The orders sent from this phone: stored before they are first sent, sent again on every
// welcome until the server acknowledged them, and listed with where each one is.
import { send } from './connection.js';
import { byId, clockTime, element } from './dom.js';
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
 * One order refused; it is not sent again.
 * @param {string} id
 * @param {string} reason
 */
export function refusedOrder(id, reason) {
  const order = state.orders.find((o) => o.id === id);
  if (!order) return;
  order.refused = reason;
  keep();
  renderOrders();
}

export function renderOrders() {
  const list = byId('orders');
  list.replaceChildren();
  for (const o of [...state.orders].reverse()) {
    const li = element('li', 'order');
    li.dataset.id = o.id;
    const count = o.items.reduce((sum, i) => sum + i.qty, 0);
    li.append(element('span', 'what', `Mesa ${o.table} · ${count} ${count === 1 ? 'artigo' : 'artigos'}`));
    let status = 'a enviar';
    if (o.ackedAt) status = `na bar ${clockTime(o.ackedAt)}`;
    else if (o.refused) status = `recusado: ${o.refused}`;
    const badge = element('span', 'status', status);
    badge.dataset.state = o.ackedAt ? 'acked' : o.refused ? 'refused' : 'sending';
    li.append(badge);
    list.append(li);
  }
}
