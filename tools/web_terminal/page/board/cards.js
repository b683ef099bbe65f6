// The cards on the screen, one element per open order, kept in id order (the order the
// base accepted them): a new order costs one element, not a redraw of hundreds.

/**
 * @typedef {{ plu: number, quantity: number, name?: string }} Item
 *   `name` as the console had set the PLU; left out where it had none.
 * @typedef {{ id: number, terminal: number, table: number, receivedMs: number, items: Item[] }} Card
 *   An open order as the server sends it: `id` the journal's order id, `receivedMs` when the
 *   base accepted it (ms since 1970).
 */

const AGE_WARN_MIN = 5;
const AGE_LATE_MIN = 10;
const NEW_FOR_MS = 8000; // how long a new card stays highlighted

/** @param {number} n */
const two = (n) => String(n).padStart(2, '0');
/** @param {number} ms */
const clock = (ms) => {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
};
/** @param {number} ms */
const ageMinutes = (ms) => Math.max(0, Math.floor((Date.now() - ms) / 60000));

/**
 * One of the parts cardElement writes into every card.
 * @param {HTMLElement} card
 * @param {string} selector
 */
const part = (card, selector) => /** @type {HTMLElement} */ (card.querySelector(selector));

/** @param {HTMLElement} card */
function setAge(card) {
  const minutes = ageMinutes(Number(card.dataset.receivedMs));
  part(card, '.age').textContent = `${minutes} min`;
  card.dataset.age = minutes >= AGE_LATE_MIN ? 'late' : minutes >= AGE_WARN_MIN ? 'warn' : 'ok';
}

/** @param {Card} order */
function cardElement(order) {
  const card = document.createElement('article');
  card.className = 'order';
  card.dataset.id = String(order.id);
  card.dataset.terminal = String(order.terminal);
  card.dataset.receivedMs = String(order.receivedMs);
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
    line.textContent = `${item.quantity} × ${item.name || `PLU ${item.plu}`}`;
    list.append(line);
  }
  setAge(card);
  return card;
}

export class CardList {
  /** @param {HTMLElement} container */
  constructor(container) {
    this.container = container;
    /** @type {Map<number, HTMLElement>} id -> card element */
    this.elements = new Map();
  }

  get size() { return this.elements.size; }
  /** @param {number} id */
  has(id) { return this.elements.has(id); }

  /**
   * Puts the order's card in its place by id: a new order goes last, one brought back
   * goes between.
   * @param {Card} order
   * @param {boolean} isNew
   */
  place(order, isNew) {
    if (this.elements.has(order.id)) return;
    const card = cardElement(order);
    /** @type {HTMLElement | null} */
    let before = null;
    for (const [id, element] of this.elements) {
      if (id > order.id && (!before || id < Number(before.dataset.id))) before = element;
    }
    this.container.insertBefore(card, before);
    this.elements.set(order.id, card);
    if (isNew) {
      card.classList.add('new');
      setTimeout(() => card.classList.remove('new'), NEW_FOR_MS);
    }
  }

  /** @param {number} id */
  drop(id) {
    this.elements.get(id)?.remove();
    this.elements.delete(id);
  }

  clear() {
    for (const id of [...this.elements.keys()]) this.drop(id);
  }

  // Ages move on while nothing else does.
  refreshAges() {
    for (const card of this.elements.values()) setAge(card);
  }
}
