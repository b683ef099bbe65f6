// Pages of cards for a screen nobody touches. The first row (the oldest orders) always
// stays in view; the rows after it are cut into pages that fit the screen, and the pages
// turn by themselves every PAGE_MS, so every order is in view once a cycle. A touch, a
// scroll or a key holds the turning for HOLD_MS; a new order turns to its page at once.

export const PAGE_MS = 8000;
export const HOLD_MS = 20000;

/**
 * Rows of the grid as laid out now: the cards of each, in order.
 * @param {HTMLElement[]} cards
 * @returns {HTMLElement[][]}
 */
function rowsOf(cards) {
  /** @type {HTMLElement[][]} */
  const rows = [];
  let top = Number.NaN;
  for (const card of cards) {
    if (card.offsetTop !== top) {
      rows.push([]);
      top = card.offsetTop;
    }
    rows[rows.length - 1].push(card);
  }
  return rows;
}

/** @param {HTMLElement[]} row */
const bottomOf = (row) => Math.max(...row.map((card) => card.offsetTop + card.offsetHeight));

export class Pager {
  /**
   * `onTurn(index, count, outOfView)` is told the page shown and how many orders are not.
   * @param {HTMLElement} container the cards' grid, their offsetParent
   * @param {(index: number, count: number, outOfView: number) => void} onTurn
   */
  constructor(container, onTurn) {
    this.container = container;
    this.onTurn = onTurn;
    /** @type {HTMLElement[][]} the cards of each page, the first row left out */
    this.pages = [[]];
    this.index = 0;
    this.heldUntil = 0;
    this.scheduled = false;
    /** @type {HTMLElement | null} a card whose page the next layout shows */
    this.wanted = null;
    setInterval(() => this.tick(), PAGE_MS);
  }

  /** Lays the pages out again soon: cards came or went, or the screen changed. */
  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    setTimeout(() => { this.scheduled = false; this.layout(); });
  }

  // Every card shown once to measure the rows, then the pages cut from them.
  layout() {
    const cards = /** @type {HTMLElement[]} */ ([...this.container.children]);
    for (const card of cards) card.hidden = false;
    const rows = rowsOf(cards);
    this.pages = [[]];
    if (rows.length > 1) {
      const style = window.getComputedStyle(this.container);
      const room = this.container.clientHeight - parseFloat(style.paddingBottom);
      const firstTop = rows[1][0].offsetTop; // where every page's first row starts
      let pageTop = firstTop;
      for (const row of rows.slice(1)) {
        const page = this.pages[this.pages.length - 1];
        if (page.length && firstTop + bottomOf(row) - pageTop > room) {
          this.pages.push([]);
          pageTop = row[0].offsetTop;
        }
        this.pages[this.pages.length - 1].push(...row);
      }
    }
    const wanted = this.wanted ? this.pages.findIndex((page) => page.includes(
      /** @type {HTMLElement} */ (this.wanted))) : -1;
    this.wanted = null;
    this.show(wanted >= 0 ? wanted : Math.min(this.index, this.pages.length - 1));
  }

  /** @param {number} index */
  show(index) {
    this.index = index;
    this.pages.forEach((page, i) => { for (const card of page) card.hidden = i !== index; });
    const outOfView = this.pages.reduce((sum, page, i) => sum + (i === index ? 0 : page.length), 0);
    const leaving = this.container.querySelectorAll('.order.leaving[hidden]').length;
    this.onTurn(index, this.pages.length, outOfView - leaving);
  }

  /** @param {number} step 1 the next page, -1 the one before */
  turn(step) {
    const count = this.pages.length;
    this.show((this.index + step + count) % count);
  }

  /**
   * The page of a card, shown: a new order, or a card the keyboard reached.
   * @param {HTMLElement} card
   */
  showCard(card) {
    const index = this.pages.findIndex((page) => page.includes(card));
    if (index >= 0 && index !== this.index) this.show(index);
  }

  /**
   * A new order's card: its page is shown once laid out, unless someone uses the screen.
   * @param {HTMLElement} card
   */
  announce(card) {
    if (!this.held) this.wanted = card;
    this.schedule();
  }

  // Someone is using the screen: the pages wait.
  hold() { this.heldUntil = Date.now() + HOLD_MS; }
  get held() { return Date.now() < this.heldUntil; }

  tick() {
    // A card the keyboard is on keeps its page.
    const focused = this.container.contains(document.activeElement);
    if (!this.held && !focused && this.pages.length > 1) this.turn(1);
  }
}
