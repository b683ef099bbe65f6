// The board's keys, for a keyboard at the bar and for screen readers: Tab moves through the
// cards in order, Enter or Space serves the card in focus, P marks its station's part ready,
// U (or Ctrl+Z) undoes, R opens and closes recall, S turns the sound on and off, Page Down and Page Up turn the pages.

/**
 * @param {{
 *   serve: (card: HTMLElement) => void,
 *   ready: (card: HTMLElement) => void,
 *   undo: () => void,
 *   recall: () => void,
 *   sound: () => void,
 *   turn: (step: number) => void,
 *   hold: () => void,
 * }} actions
 */
export function listenToKeys(actions) {
  document.addEventListener('keydown', (event) => {
    actions.hold();
    const target = /** @type {HTMLElement} */ (event.target);
    // Keys typed into an open dialog are its own; a closed one may still hold the focus.
    if (target.closest('input, form, dialog[open]') && event.key !== 'Escape') return;
    if (event.altKey || event.metaKey) return;
    const key = event.key.toLowerCase();
    const card = /** @type {HTMLElement | null} */ (target.closest('.order'));
    if (card && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      actions.serve(card);
    } else if (card && key === 'p' && !event.ctrlKey) {
      actions.ready(card);
    } else if (key === 'u' || (event.ctrlKey && key === 'z')) {
      actions.undo();
    } else if (event.ctrlKey) {
      // Ctrl with another key is the browser's.
    } else if (key === 'r') {
      actions.recall();
    } else if (key === 's') {
      actions.sound();
    } else if (event.key === 'PageDown' || event.key === 'PageUp') {
      event.preventDefault();
      actions.turn(event.key === 'PageDown' ? 1 : -1);
    }
  });
}
