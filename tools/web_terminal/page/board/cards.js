// The cards on the screen, one element per open order, kept in id order (the order the
// base accepted them): a new order costs one element, not a redraw of hundreds. A served
// card leaves a faded placeholder in its place for a moment, which takes no tap, so the card
// behind it does not slide under a finger that taps twice.

/**
 * @typedef {{ plu: number, quantity: number, name?: string, station?: string }} Item
 *   `name` as the console had set the PLU; left out where it had none. `station` the station
 *   that makes it, when the bar has stations.
 * @typedef {{ id: number, terminal: number, table: number, receivedMs: number, items: Item[],
 *             others?: string[] }} Card
 *   An open order as the server sends it: `id` the journal's order id, `receivedMs` when the
 *   base accepted it (ms since 1970). `others`, on a station's screen only: the other
 *   stations that make a part of the same order.
 */

export const AGE_WARN_MIN = 5;
export const AGE_LATE_MIN = 10;
export const NEW_FOR_MS = 8000; // how long a new card stays highlighted
export const LEAVE_MS = 1000; // how long a served card stays as a placeholder

/** @param {number} n */
const two = (n) => String(n).padStart(2, '0');
/**
 * @param {number} ms
 * @param {boolean} [seconds]
 */
export const clock = (ms, seconds = false) => {
  const d = new Date(ms);
  const time = `${two(d.getHours())}:${two(d.getMinutes())}`;
  return seconds ? `${time}:${two(d.getSeconds())}` : time;
};
/** @param {number} ms */
const ageMinutes = (ms) => Math.max(0, Math.floor((Date.now() - ms) / 60000));

/**
 * One of the parts cardElement writes into every card.
 * @param {HTMLElement} card
 * @param {string} selector
 */
const part = (card, selector) => /** @type {HTMLElement} */ (card.querySelector(selector));

/** @param {Item} item */
export const itemText = (item) => `${item.quantity} × ${item.name || `PLU ${item.plu}`}`;

/** @param {HTMLElement} card */
function setAge(card) {
  const minutes = ageMinutes(Number(card.dataset.receivedMs));
  part(card, '.age').textContent = `${minutes} min`;
  card.dataset.age = minutes >= AGE_LATE_MIN ? 'late' : minutes >= AGE_WARN_MIN ? 'warn' : 'ok';
  card.setAttribute('aria-label', `Mesa ${card.dataset.table}, terminal ${card.dataset.terminal}, `
    + `há ${minutes} min: ${card.dataset.items}. Enter marca como servido.`);
}

/** @param {Card} order */
function cardElement(order) {
  const card = document.createElement('article');
  card.className = 'order';
  card.tabIndex = 0;
  card.dataset.id = String(order.id);
  card.dataset.terminal = String(order.terminal);
  card.dataset.table = String(order.table);
  card.dataset.receivedMs = String(order.receivedMs);
  card.dataset.items = order.items.map(itemText).join(', ');
  card.title = 'Tocar para marcar como servido';
  card.innerHTML = '<div class="head"><span class="table"></span><span class="terminal"></span></div>'
    + '<div class="when"><span class="time"></span><span class="age"></span></div><ul></ul>';
  part(card, '.table').append(
    Object.assign(document.createElement('small'), { textContent: 'Mesa' }), ` ${order.table}`);
  part(card, '.terminal').textContent = `Terminal ${order.terminal}`;
  part(card, '.time').textContent = clock(order.receivedMs);
  const list = part(card, 'ul');
  for (const item of order.items) {
    const line = document.createElement('li');
    line.dataset.plu = String(item.plu);
    line.textContent = itemText(item);
    list.append(line);
  }
  if (order.others?.length) {
    card.append(Object.assign(document.createElement('p'), {
      className: 'others', textContent: `também: ${order.others.join(', ')}` }));
  }
  setAge(card);
  return card;
}

export class CardList {
  /**
   * `onChange()` is told after cards came or went.
   * @param {HTMLElement} container
   * @param {() => void} onChange
   */
  constructor(container, onChange) {
    this.container = container;
    this.onChange = onChange;
    /** @type {Map<number, HTMLElement>} id -> card element, placeholders included */
    this.elements = new Map();
    /** @type {Map<number, Card>} id -> the open order as shown (placeholders left out) */
    this.orders = new Map();
  }

  /** Open orders, placeholders left out. */
  get size() { return this.orders.size; }
  /** @param {number} id */
  has(id) { return this.orders.has(id); }

  /**
   * Puts the order's card in its place by id: a new order goes last, one brought back
   * goes between.
   * @param {Card} order
   * @param {boolean} isNew
   * @returns {HTMLElement | null} the card, or null when it was there already
   */
  place(order, isNew) {
    if (this.orders.has(order.id)) return null;
    this.remove(order.id); // a placeholder of the same order gives way
    const card = cardElement(order);
    /** @type {HTMLElement | null} */
    let before = null;
    for (const [id, element] of this.elements) {
      if (id > order.id && (!before || id < Number(before.dataset.id))) before = element;
    }
    this.container.insertBefore(card, before);
    this.elements.set(order.id, card);
    this.orders.set(order.id, order);
    if (isNew) {
      card.classList.add('new');
      setTimeout(() => card.classList.remove('new'), NEW_FOR_MS);
    }
    this.onChange();
    return card;
  }

  /**
   * The order is served: its card fades and stays as a placeholder until `LEAVE_MS` after
   * `since` (the tap on this screen, else now), then goes.
   * @param {number} id
   * @param {number} [since]
   */
  leave(id, since = Date.now()) {
    const card = this.elements.get(id);
    if (!card || !this.orders.has(id)) return;
    this.orders.delete(id);
    card.classList.add('leaving');
    card.tabIndex = -1;
    card.setAttribute('aria-hidden', 'true');
    setTimeout(() => {
      if (this.elements.get(id) === card) this.remove(id);
    }, Math.max(0, since + LEAVE_MS - Date.now()));
    this.onChange();
  }

  /**
   * The card goes at once.
   * @param {number} id
   */
  remove(id) {
    const card = this.elements.get(id);
    if (!card) return;
    card.remove();
    this.elements.delete(id);
    this.orders.delete(id);
    this.onChange();
  }

  clear() {
    for (const id of [...this.elements.keys()]) this.remove(id);
  }

  // Ages move on while nothing else does.
  refreshAges() {
    for (const card of this.elements.values()) setAge(card);
  }
}
