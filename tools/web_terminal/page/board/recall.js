// Recall: the view's latest served orders (the server keeps the last 20), each brought back
// with one tap, in a dialog over the board. Undo still takes back the latest mark alone.
import { clock, itemText } from './cards.js';

/**
 * @typedef {import('./cards.js').Card & { servedMs: number }} ServedCard
 */

export class RecallPanel {
  /**
   * `ask()` asks the server for the list; `restore(id)` brings an order back.
   * @param {HTMLDialogElement} dialog
   * @param {{ ask: () => void, restore: (id: number) => void }} actions
   */
  constructor(dialog, { ask, restore }) {
    this.dialog = dialog;
    this.ask = ask;
    this.list = /** @type {HTMLElement} */ (dialog.querySelector('ol'));
    this.none = /** @type {HTMLElement} */ (dialog.querySelector('.none'));
    this.list.addEventListener('click', (event) => {
      const button = /** @type {Element} */ (event.target).closest('button');
      if (!button || button.hasAttribute('disabled')) return;
      button.setAttribute('disabled', '');
      restore(Number(/** @type {HTMLElement} */ (button).dataset.id));
    });
  }

  get isOpen() { return this.dialog.open; }

  open() {
    if (!this.dialog.open) this.dialog.showModal();
    this.ask();
  }

  close() { this.dialog.close(); }

  toggle() {
    if (this.isOpen) this.close();
    else this.open();
  }

  // Marks changed on some screen of the view: the list is asked again while open.
  changed() {
    if (this.isOpen) this.ask();
  }

  /** @param {ServedCard[]} orders the latest served first */
  draw(orders) {
    this.list.replaceChildren(...orders.map((order) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.id = String(order.id);
      button.textContent = `Mesa ${order.table} · Terminal ${order.terminal} · servido às `
        + `${clock(order.servedMs)}: ${order.items.map(itemText).join(', ')}`;
      button.setAttribute('aria-label', `Repor: ${button.textContent}`);
      const line = document.createElement('li');
      line.append(button);
      return line;
    }));
    this.none.hidden = orders.length > 0;
  }
}
