// The order being taken: the search's results, the items and their quantities, the table,
// and the review before it is sent.
import { buttonById, byId, element, inputById } from './dom.js';
import { MAX_ITEMS, MAX_QUANTITY, MAX_TABLE } from './limits.js';
import { itemLabel, searchResults } from './menu.js';
import { state } from './state.js';

/**
 * @param {number} plu
 * @param {number} delta
 */
export function changeQuantity(plu, delta) {
  const now = state.draft.get(plu) || 0;
  if (!now && state.draft.size >= MAX_ITEMS) return;
  const next = Math.min(MAX_QUANTITY, now + delta);
  if (next <= 0) state.draft.delete(plu);
  else state.draft.set(plu, next);
  renderDraft();
}

/**
 * An item tapped in the results: the search is emptied, so the results fold away, and the
 * item is brought into view with the order around it.
 * @param {number} plu
 */
function added(plu) {
  changeQuantity(plu, 1);
  inputById('search').value = '';
  renderResults();
  byId('items').querySelector(`li[data-plu="${plu}"]`)?.scrollIntoView({ block: 'center' });
}

/** @returns {number | null} the table typed, when it is one */
export function tableNumber() {
  const text = inputById('table').value.trim();
  const n = Number(text);
  return /^\d{1,4}$/.test(text) && n <= MAX_TABLE ? n : null;
}

export function renderResults() {
  const size = state.menu.size;
  byId('menu-size').textContent = size ? `Menu com ${size} ${size === 1 ? 'artigo' : 'artigos'}`
                                       : 'Sem menu';
  const list = byId('results');
  list.replaceChildren();
  for (const r of searchResults(state.menu, inputById('search').value)) {
    const button = element('button', 'result');
    button.setAttribute('type', 'button');
    button.dataset.plu = String(r.plu);
    button.append(element('span', 'plu', String(r.plu)), element('span', 'name', r.name || 'fora do menu'));
    button.addEventListener('click', () => added(r.plu));
    const li = element('li');
    li.append(button);
    list.append(li);
  }
}

/**
 * @param {string} label
 * @param {string} text
 * @param {() => void} onClick
 */
function stepButton(label, text, onClick) {
  const button = element('button', 'step', text);
  button.setAttribute('type', 'button');
  button.setAttribute('aria-label', label);
  button.addEventListener('click', onClick);
  return button;
}

export function renderDraft() {
  const list = byId('items');
  list.replaceChildren();
  for (const [plu, qty] of state.draft) {
    const li = element('li', 'item');
    li.dataset.plu = String(plu);
    const name = element('span', 'name');
    name.append(itemLabel(plu));
    li.append(name,
              stepButton('menos', '−', () => changeQuantity(plu, -1)),
              element('span', 'qty', String(qty)),
              stepButton('mais', '+', () => changeQuantity(plu, 1)));
    list.append(li);
  }
  byId('items-empty').hidden = state.draft.size > 0;
  const tableMissing = byId('table-missing');
  tableMissing.textContent = `Indique o número da mesa, de 0 a ${MAX_TABLE}.`;
  tableMissing.hidden = state.draft.size === 0 || tableNumber() !== null;
  buttonById('review').disabled = state.draft.size === 0 || tableNumber() === null;
}

/** The results and the items, after the menu changed. */
export function renderOrderForm() {
  renderResults();
  renderDraft();
}

/** @param {boolean} show */
export function showReview(show) {
  byId('review-panel').hidden = !show;
  byId('draft').hidden = show;
  if (!show) return;
  byId('review-table').textContent = `Mesa ${tableNumber()}`;
  const list = byId('review-items');
  list.replaceChildren();
  for (const [plu, qty] of state.draft) {
    const li = element('li');
    li.append(`${qty} × `, itemLabel(plu));
    list.append(li);
  }
  window.scrollTo(0, 0);
}

/** Empties the form once its order is on its way. */
export function clearDraft() {
  state.draft = new Map();
  inputById('table').value = '';
  inputById('search').value = '';
  showReview(false);
  renderOrderForm();
}
