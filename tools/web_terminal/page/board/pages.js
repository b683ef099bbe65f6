// Pages of cards for a screen nobody touches. The first row (the oldest orders) always
// stays in view; the rows after it are cut into pages that fit the screen, and the pages
// turn by themselves every PAGE_MS, so every order is in view once a cycle. A touch, a
// scroll or a key holds the turning for HOLD_MS; a new order turns to its page at once.
//
// Cards off the page shown are hidden (display: none), so a new card lays out only the
// page in view: each card's height is measured once, when it is first shown, and again only
// when the cards' width or look changes (remeasure()).

export const PAGE_MS = 8000;
export const HOLD_MS = 20000;

export class Pager {
  /**
   * `onTurn(index, count, outOfView)` is told the page shown and how many orders are not.
   * @param {HTMLElement} container the cards' grid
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
    /** @type {WeakMap<HTMLElement, number>} each card's own height, in pixels */
    this.heights = new WeakMap();
    this.width = 0;
    /** @type {HTMLElement | null} a card whose page the next layout shows */
    this.wanted = null;
    setInterval(() => this.tick(), PAGE_MS);
    // The area grows and shrinks with the banners: the pages are cut again.
    new window.ResizeObserver(() => this.schedule()).observe(container);
  }

  /** Lays the pages out again soon: cards came or went, or the screen changed. */
  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    setTimeout(() => { this.scheduled = false; this.layout(); });
  }

  // The cards' look changed (the journal unreadable adds a line): every height again.
  remeasure() {
    this.heights = new WeakMap();
    this.schedule();
  }

  layout() {
    const cards = /** @type {HTMLElement[]} */ ([...this.container.children]);
    if (this.container.clientWidth !== this.width) {
      this.width = this.container.clientWidth;
      this.heights = new WeakMap();
    }
    const unknown = cards.filter((card) => !this.heights.has(card));
    for (const card of unknown) card.hidden = false;
    for (const card of unknown) this.heights.set(card, card.offsetHeight);
    if (this.container.offsetParent === null) return; // not shown: nothing to cut yet

    const style = window.getComputedStyle(this.container);
    const columns = Math.max(1, style.gridTemplateColumns.split(' ').length);
    const gap = parseFloat(style.rowGap) || 0;
    /** @type {{ cards: HTMLElement[], height: number }[]} */
    const rows = [];
    for (let i = 0; i < cards.length; i += columns) {
      const row = cards.slice(i, i + columns);
      rows.push({ cards: row, height: Math.max(...row.map((card) => this.heights.get(card) || 0)) });
    }
    const room = this.container.clientHeight - parseFloat(style.paddingTop)
      - parseFloat(style.paddingBottom) - (rows.length ? rows[0].height + gap : 0);
    this.pages = [[]];
    let used = 0;
    for (const row of rows.slice(1)) {
      const page = this.pages[this.pages.length - 1];
      if (page.length && used + gap + row.height > room) {
        this.pages.push([]);
        used = 0;
      }
      used += (used ? gap : 0) + row.height;
      this.pages[this.pages.length - 1].push(...row.cards);
    }
    for (const card of rows[0]?.cards || []) card.hidden = false;
    const wanted = this.wanted ? this.pages.findIndex((page) => page.includes(
      /** @type {HTMLElement} */ (this.wanted))) : -1;
    this.wanted = null;
    this.show(wanted >= 0 ? wanted : Math.min(this.index, this.pages.length - 1));
  }

  /** @param {number} index */
  show(index) {
    this.index = index;
    this.container.scrollTop = 0;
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
   * The page of a card, shown: a card the keyboard reached.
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
