// The cards on the screen, one element per open order, kept in id order (the order the
// base accepted them): a new order costs one element, not a redraw of hundreds.

const AGE_WARN_MIN = 5;
const AGE_LATE_MIN = 10;
const NEW_FOR_MS = 8000; // how long a new card stays highlighted

const two = (n) => String(n).padStart(2, '0');
const clock = (ms) => {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
};
const ageMinutes = (ms) => Math.max(0, Math.floor((Date.now() - ms) / 60000));

function setAge(card) {
  const minutes = ageMinutes(Number(card.dataset.receivedMs));
  card.querySelector('.age').textContent = `${minutes} min`;
  card.dataset.age = minutes >= AGE_LATE_MIN ? 'late' : minutes >= AGE_WARN_MIN ? 'warn' : 'ok';
}

function cardElement(order) {
  const card = document.createElement('article');
  card.className = 'order';
  card.dataset.id = order.id;
  card.dataset.terminal = order.terminal;
  card.dataset.receivedMs = order.receivedMs;
  card.title = 'Tocar para marcar como servido';
  card.innerHTML = '<div class="head"><span class="table"></span><span class="terminal"></span></div>'
    + '<div class="when"><span class="time"></span><span class="age"></span></div><ul></ul>';
  card.querySelector('.table').append(
    Object.assign(document.createElement('small'), { textContent: 'Mesa' }), ` ${order.table}`);
  card.querySelector('.terminal').textContent = `Terminal ${order.terminal}`;
  card.querySelector('.time').textContent = clock(order.receivedMs);
  const list = card.querySelector('ul');
  for (const item of order.items) {
    const line = document.createElement('li');
    line.dataset.plu = item.plu;
    line.textContent = `${item.quantity} × ${item.name || `PLU ${item.plu}`}`;
    list.append(line);
  }
  setAge(card);
  return card;
}

export class CardList {
  constructor(container) {
    this.container = container;
    this.elements = new Map(); // id -> card element
  }

  get size() { return this.elements.size; }
  has(id) { return this.elements.has(id); }

  // Puts the order's card in its place by id: a new order goes last, one brought back
  // goes between.
  place(order, isNew) {
    if (this.elements.has(order.id)) return;
    const card = cardElement(order);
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
