// Which orders and items a board screen shows, from its address:
// ?terminals=1-5,8&plu=100-199 (docs/web-terminal.md, "Views and marks").

/**
 * @typedef {import('./cards.js').Card} Card
 * @typedef {[number, number]} Range low and high, both shown
 */

/**
 * "1-5,8" as [[1, 5], [8, 8]]; null when nothing usable is given (no filter).
 * @param {string | null} text
 * @returns {Range[] | null}
 */
export function parseRanges(text) {
  if (!text) return null;
  /** @type {Range[]} */
  const ranges = [];
  for (const part of text.split(',')) {
    const found = /^\s*(\d+)\s*(?:-\s*(\d+))?\s*$/.exec(part);
    if (!found) continue;
    const low = Number(found[1]);
    const high = found[2] === undefined ? low : Number(found[2]);
    ranges.push([Math.min(low, high), Math.max(low, high)]);
  }
  return ranges.length ? ranges : null;
}

/** @param {Range[]} ranges */
export const rangesText = (ranges) =>
  ranges.map(([a, b]) => (a === b ? `${a}` : `${a}-${b}`)).join(',');

/**
 * No ranges: every number is in.
 * @param {Range[] | null} ranges
 * @param {number} n
 */
const inRanges = (ranges, n) => !ranges || ranges.some(([a, b]) => n >= a && n <= b);

/** @param {string} search the address's query, as location.search gives it */
export function filterFromSearch(search) {
  const params = new URLSearchParams(search);
  const terminals = parseRanges(params.get('terminals'));
  const plu = parseRanges(params.get('plu'));
  return {
    // Screens with the same view share their marks; the server keeps them by this text.
    view: [terminals && `terminals=${rangesText(terminals)}`,
           plu && `plu=${rangesText(plu)}`].filter(Boolean).join('&'),
    label: [terminals && `terminais ${rangesText(terminals)}`,
            plu && `PLU ${rangesText(plu)}`].filter(Boolean).join(' · '),
    /**
     * The order as this screen shows it: only the items of its PLU range; none left, null.
     * @param {Card} order
     * @returns {Card | null}
     */
    shown(order) {
      if (!inRanges(terminals, order.terminal)) return null;
      const items = order.items.filter((item) => inRanges(plu, item.plu));
      return items.length || !plu ? { ...order, items } : null;
    },
  };
}
