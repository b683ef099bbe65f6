// Which orders and items a board screen shows, from its address:
// ?station=cozinha&terminals=1-5,8&plu=100-199 (docs/web-terminal.md, "Views and marks"). A
// filter that is not one is refused, never read as "no filter": the whole board on a
// station's screen would let a touch there take cards off the bar's.

/**
 * @typedef {import('./cards.js').Card} Card
 * @typedef {[number, number]} Range low and high, both shown
 * @typedef {{ error: string | null, view: string, label: string, station: string | null,
 *             shown: (order: Card) => Card | null }} Filter
 *   `error` says in Portuguese why the address is refused; such a filter shows nothing.
 */

const HIGHEST = 2147483647;
const PARAMETERS = ['station', 'terminals', 'plu'];
// As the stations file writes a name; whether the station exists the server says.
const STATION_NAME = /^[a-z][a-z0-9_-]{0,31}$/;

/**
 * "1,2,3" and "3,1-2" both as [[1, 3]]: ranges ascending, overlapping and adjacent ones
 * joined. Null when any part is not `N` or `N-M` with 1 <= N <= M <= 2147483647.
 * @param {string} text
 * @returns {Range[] | null}
 */
export function parseRanges(text) {
  /** @type {Range[]} */
  const ranges = [];
  for (const part of text.split(',')) {
    const found = /^(\d{1,10})(?:-(\d{1,10}))?$/.exec(part);
    if (!found) return null;
    const low = Number(found[1]);
    const high = found[2] === undefined ? low : Number(found[2]);
    if (low < 1 || high > HIGHEST || high < low) return null;
    ranges.push([low, high]);
  }
  ranges.sort((a, b) => a[0] - b[0]);
  /** @type {Range[]} */
  const joined = [];
  for (const [low, high] of ranges) {
    const last = joined[joined.length - 1];
    if (last && low <= last[1] + 1) last[1] = Math.max(last[1], high);
    else joined.push([low, high]);
  }
  return joined;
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

/**
 * @param {string} error
 * @returns {Filter}
 */
const refused = (error) => ({ error, view: '', label: '', station: null, shown: () => null });

/**
 * @param {string} search the address's query, as location.search gives it
 * @returns {Filter}
 */
export function filterFromSearch(search) {
  const params = new URLSearchParams(search);
  for (const name of new Set(params.keys())) {
    if (!PARAMETERS.includes(name)) {
      return refused(`O endereço tem «${name}», que o quadro não conhece: use station=, `
        + 'terminals= ou plu=.');
    }
    if (params.getAll(name).length > 1) return refused(`O endereço dá «${name}» mais de uma vez.`);
  }
  const station = params.get('station');
  if (station !== null && !STATION_NAME.test(station)) {
    return refused(`O posto «${station}» não é um nome de posto: escreva-o como no ficheiro `
      + 'de postos, em minúsculas, por exemplo station=cozinha.');
  }
  /** @type {Record<string, Range[] | null>} */
  const parsed = {};
  for (const name of ['terminals', 'plu']) {
    const text = params.get(name);
    parsed[name] = text === null ? null : parseRanges(text);
    if (text !== null && !parsed[name]) {
      return refused(`O filtro «${name}=${text}» não é válido: escreva números ou intervalos `
        + 'separados por vírgulas, por exemplo terminals=1-5,8 ou plu=100-199.');
    }
  }
  const { terminals, plu } = parsed;
  return {
    error: null,
    station,
    // Screens with the same view share their marks; the server keeps them by this text.
    view: [station && `station=${station}`, terminals && `terminals=${rangesText(terminals)}`,
           plu && `plu=${rangesText(plu)}`].filter(Boolean).join('&'),
    label: [station, terminals && `terminais ${rangesText(terminals)}`,
            plu && `PLU ${rangesText(plu)}`].filter(Boolean).join(' · '),
    /**
     * The order as this screen shows it: only the items of its station and PLU range, with
     * the other stations that make a part of it; none left, null.
     * @param {Card} order
     * @returns {Card | null}
     */
    shown(order) {
      if (!inRanges(terminals, order.terminal)) return null;
      const items = order.items.filter((item) => (!station || item.station === station)
                                                 && inRanges(plu, item.plu));
      if (!items.length && (plu || station)) return null;
      if (!station) return { ...order, items };
      const others = [...new Set(order.items.map((item) => item.station || ''))]
        .filter((name) => name && name !== station);
      return { ...order, items, others };
    },
  };
}
