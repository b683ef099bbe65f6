// The menu the bar uploaded, its automatic download, and the search in it. The callers
// draw the order form again after a change (draft.js).
import { byId, element, folded } from './dom.js';
import { state } from './state.js';

const RESULTS_SHOWN = 40;

/** @typedef {{ plu: number, name: string }} Entry */

/** @param {{ entries?: Entry[] }} menu */
export function setMenu(menu) {
  const entries = [...(menu.entries || [])].sort((a, b) => a.plu - b.plu);
  state.menu = new Map(entries.map((e) => [e.plu, e.name]));
  state.download = null;
  renderDownload();
}

export function startDownload() {
  state.menu = new Map();
  state.download = { received: 0, total: 0 };
  renderDownload();
}

/**
 * @param {number} received
 * @param {number} total
 */
export function downloadProgress(received, total) {
  state.download = { received, total };
  renderDownload();
}

function renderDownload() {
  const box = byId('download');
  box.hidden = !state.download;
  if (!state.download) return;
  const { received, total } = state.download;
  byId('download-text').textContent = total
    ? `A receber o menu… ${received} de ${total}`
    : 'A receber o menu…';
  const bar = /** @type {HTMLProgressElement} */ (byId('download-progress'));
  bar.max = total || 1;
  bar.value = total ? received : 0;
}

/**
 * Entries matching the search; a number also matches its PLU, even one not on the menu.
 * @param {Map<number, string>} menu
 * @param {string} query
 * @returns {Entry[]}
 */
export function searchResults(menu, query) {
  const q = folded(query.trim());
  if (!q) return [];
  /** @type {Entry[]} */
  const found = [];
  const plu = /^\d+$/.test(q) ? Number(q) : null;
  if (plu !== null && plu > 0) found.push({ plu, name: menu.get(plu) || '' });
  for (const [p, name] of menu) {
    if (p === plu) continue;
    if (folded(name).includes(q) || (plu !== null && String(p).startsWith(q))) {
      found.push({ plu: p, name });
    }
    if (found.length >= RESULTS_SHOWN) break;
  }
  return found;
}

/**
 * "ÁGUA COM GÁS (PLU 2)"; "PLU 99 (fora do menu)" for a number the menu does not have. The
 * PLU part is one piece (class plu-ref) that a narrow line moves whole, never splits.
 * @param {number} plu
 * @returns {DocumentFragment}
 */
export function itemLabel(plu) {
  const name = state.menu.get(plu);
  const label = document.createDocumentFragment();
  if (name) label.append(`${name} `, element('span', 'plu-ref', `(PLU ${plu})`));
  else label.append(element('span', 'plu-ref', `PLU ${plu}`), ' (fora do menu)');
  return label;
}
