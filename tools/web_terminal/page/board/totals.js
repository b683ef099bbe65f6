// The "all day" strip: how many of each item the view's open orders ask for, as a kitchen
// counts them ("12 × CERVEJA · 4 × BIFANA"), the most asked first.

/** @typedef {import('./cards.js').Card} Card */

/**
 * @param {Iterable<Card>} orders
 * @returns {{ name: string, quantity: number }[]}
 */
export function itemTotals(orders) {
  /** @type {Map<number, { name: string, quantity: number }>} by PLU */
  const totals = new Map();
  for (const order of orders) {
    for (const item of order.items) {
      const total = totals.get(item.plu) || { name: item.name || `PLU ${item.plu}`, quantity: 0 };
      total.quantity += item.quantity;
      totals.set(item.plu, total);
    }
  }
  return [...totals.values()].sort((a, b) => b.quantity - a.quantity || a.name.localeCompare(b.name));
}

/**
 * Draws the strip.
 * @param {HTMLElement} strip
 * @param {Iterable<Card>} orders
 */
export function drawTotals(strip, orders) {
  const totals = itemTotals(orders);
  strip.replaceChildren(...totals.map(({ name, quantity }) =>
    Object.assign(document.createElement('li'), { textContent: `${quantity} × ${name}` })));
  strip.hidden = !totals.length;
}
