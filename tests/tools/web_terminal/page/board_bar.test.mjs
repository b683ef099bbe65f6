// The order board as a busy bar and its manager use it, against the real server, the real
// base and orders sent by a real terminal client: a revoked screen locked while open, a
// double tap that serves one order, filters checked and views shared, cards that hold a
// 4-digit table and 16-letter names, recall, the "all day" totals, the keyboard and a
// screen reader's view (axe-core), the favicon.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { seriousViolations } from './support/axe.mjs';
import { openBrowser } from './support/browser.mjs';
import { boardLink, cards, sendOrders } from './support/board.mjs';
import { boardSocket } from './support/board_client.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { waitFor } from './support/wait.mjs';

const TV = { width: 1920, height: 1080 };
const TABLET = { width: 1280, height: 800 };

const openIds = async (page) =>
  page.$$eval('#cards .order:not(.leaving)', (all) => all.map((card) => Number(card.dataset.id)));
const totals = (page) => page.$$eval('#totals li', (all) => all.map((li) => li.textContent));

// A paired screen of the view `query` (for example '?terminals=20-21'), its board in view.
async function pairedScreen(server, viewport, query = '') {
  const screen = await openBrowser({ viewport });
  await screen.page.goto(await boardLink(server, query));
  await screen.page.waitForSelector('#board:not([hidden])');
  return screen;
}

describe('the order board at a busy bar', { skip: !REAL_SERVER && 'the board needs the real server' },
         () => {
  let server;
  let screen;
  before(async () => {
    if (!REAL_SERVER) return;
    server = await startServer();
    await server.storeEntries([{ plu: 1, name: 'CERVEJA' }, { plu: 2, name: 'ÁGUA COM GÁS' },
                               { plu: 15, name: 'PREGO NO PÃO' },
                               { plu: 30, name: 'CAFEDESCAFEINADO' },
                               { plu: 31, name: 'MMMMMMMMMMMMMMMM' }]);
    screen = await pairedScreen(server, TABLET);
  });
  after(async () => {
    await screen?.close();
    await server?.stop();
  });

  test('revoke-boards closes an open screen within about a second and asks to pair it again',
       async () => {
    const { page } = screen;
    const paired = await page.evaluate(() => JSON.parse(localStorage.getItem('mesnet-board-screen')));
    // A second screen by hand, with the page's pairing, to read the close code the page cannot see.
    const socket = await boardSocket(server.url, { screen: paired });
    const heard = socket.heard;
    const closed = socket.closed;
    await waitFor(() => heard.some((m) => m.type === 'board'), { what: 'the hand-made screen admitted' });

    const started = Date.now();
    assert.match(await server.tool('revoke-boards'), /revoked/);
    await page.waitForSelector('#revoked:not([hidden])', { timeout: 5000 });
    const lockedAfter = Date.now() - started;
    console.log(`board: a revoked screen locked ${lockedAfter} ms after revoke-boards`);
    assert.ok(lockedAfter < 2500, `${lockedAfter} ms`);
    assert.equal(await closed, 4003);
    assert.equal(heard.at(-1).type, 'revoked');
    assert.equal(socket.failed, 0, 'the revocation came sealed under the screen\'s keys');
    assert.match(await page.textContent('#revoked'), /desemparelhado.*emparelhe-o de novo/s);
    assert.equal(await page.isVisible('#board'), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('mesnet-board-screen')), null);
    assert.deepEqual(await seriousViolations(page), []);
    // An order now reaches no card, and the screen stays locked after a reload.
    await sendOrders(server, [{ terminal: 3, table: 1, items: ['1'] }]);
    await page.reload();
    await page.waitForSelector('#locked:not([hidden])');
    assert.equal(await page.$$eval('#cards .order', (all) => all.length), 0);

    await screen.close();
    screen = await pairedScreen(server, TABLET); // paired again for the tests below
  });

  test('two taps 300 ms apart on a card serve that order alone', async () => {
    const { page } = screen;
    await sendOrders(server, [{ terminal: 4, table: 1, items: ['1'] },
                              { terminal: 4, table: 2, items: ['1'] },
                              { terminal: 4, table: 3, items: ['1'] }]);
    await waitFor(async () => (await openIds(page)).length >= 3, { what: 'the cards' });
    const [first, second, ...rest] = await openIds(page);
    const box = await page.locator(`#cards .order[data-id="${first}"]`).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.touchscreen.tap(x, y);
    await new Promise((wake) => setTimeout(wake, 300)); // the finger's second tap, as a waiter's
    await page.touchscreen.tap(x, y);
    // The first card is gone once its placeholder went; the one behind it stays.
    await waitFor(async () => !(await page.$(`#cards .order[data-id="${first}"]`)),
                  { what: 'the served card gone' });
    assert.deepEqual(await openIds(page), [second, ...rest]);
    await page.reload(); // what the server holds open
    await waitFor(async () => (await openIds(page)).join() === [second, ...rest].join(),
                  { what: 'one order served at the server' });
  });

  test('a malformed filter is refused on the page in Portuguese and never opens the board',
       async () => {
    const { page } = screen;
    for (const query of ['?terminals=abc&plu=5-', '?terminals=', '?plu=5-1', '?terminal=3',
                         '?plu=1&plu=2', '?terminals=1,,2']) {
      await page.goto(`${server.url}/board${query}`);
      await page.waitForSelector('#bad-filter:not([hidden])');
      assert.match(await page.textContent('#filter-error'), /não é válido|não conhece|mais de uma vez/,
                   query);
      assert.equal(await page.isVisible('#board'), false, query);
      assert.equal(await page.$$eval('#cards .order', (all) => all.length), 0, query);
    }
    assert.deepEqual(await seriousViolations(page), []);
  });

  test('equal sets of terminals are one view: their screens share their marks', async () => {
    const { page } = screen;
    await page.goto(`${server.url}/board?terminals=1-3`);
    const other = await openBrowser({ viewport: TABLET });
    try {
      await other.page.goto(await boardLink(server, '?terminals=3,1,2'));
      for (const shown of [page, other.page]) {
        await shown.waitForSelector('#board:not([hidden])');
        assert.equal(await shown.textContent('#filter'), 'terminais 1-3');
      }
      await sendOrders(server, [{ terminal: 2, table: 55, items: ['1'] }]);
      await waitFor(async () => (await cards(other.page)).some((c) => c.table === 'Mesa 55'),
                    { what: 'the order on the other screen' });
      await page.click('#cards .order:has-text("Mesa 55")');
      await waitFor(async () => !(await cards(other.page)).some((c) => c.table === 'Mesa 55'),
                    { what: 'served on the other screen too' });
    } finally {
      await other.close();
    }
  });

  test('a 4-digit table and 16-character names stay whole inside their card at both sizes',
       async () => {
    const { page } = screen;
    await page.goto(`${server.url}/board?terminals=7`);
    await sendOrders(server, [{ terminal: 7, table: 9999, items: ['30x999', '31x999', '2x999'] }]);
    await page.waitForSelector('#cards .order');
    for (const viewport of [TV, TABLET]) {
      await page.setViewportSize(viewport);
      const fit = await page.$eval('#cards .order', (card) => {
        const outer = card.getBoundingClientRect();
        const inside = (rect) => rect.left >= outer.left && rect.right <= outer.right
          && rect.top >= outer.top && rect.bottom <= outer.bottom;
        const texts = [...card.querySelectorAll('.table, .terminal, li')].map((element) => {
          const range = document.createRange();
          range.selectNodeContents(element);
          const rects = [...range.getClientRects()];
          // An item's line is one text: a rectangle for each line it takes.
          return { text: element.textContent, inside: rects.every(inside),
                   lines: element.matches('li') ? rects.length : 1 };
        });
        return { texts, clipped: card.scrollWidth > card.clientWidth };
      });
      assert.deepEqual(fit.texts.map((t) => t.text),
                       ['Mesa 9999', 'Terminal 7', '999 × CAFEDESCAFEINADO',
                        '999 × MMMMMMMMMMMMMMMM', '999 × ÁGUA COM GÁS']);
      for (const { text, inside } of fit.texts) assert.ok(inside, `${text} at ${viewport.width}`);
      // A name of ordinary capitals on one line; one of the widest letters may break.
      assert.deepEqual(fit.texts.map((t) => t.lines), [1, 1, 1, fit.texts[3].lines, 1],
                       `at ${viewport.width}`);
      assert.equal(fit.clipped, false);
    }
  });

  test('recall lists the view\'s served orders and brings any one back with one tap; undo stays',
       async () => {
    const { page } = screen;
    await page.goto(`${server.url}/board?terminals=8`);
    await sendOrders(server, [{ terminal: 8, table: 81, items: ['1'] },
                              { terminal: 8, table: 82, items: ['2'] },
                              { terminal: 8, table: 83, items: ['15'] }]);
    await waitFor(async () => (await openIds(page)).length === 3, { what: 'three cards' });
    const ids = await openIds(page);
    for (const id of ids) {
      await page.click(`#cards .order[data-id="${id}"]`);
      await waitFor(async () => !(await openIds(page)).includes(id), { what: `${id} served` });
    }
    await page.click('#recall');
    const listed = () => page.$$eval('#recall-panel li button', (all) => all.map((b) => b.textContent));
    await waitFor(async () => (await listed()).length === 3, { what: 'three served in recall' });
    assert.deepEqual((await listed()).map((text) => /Mesa (\d+)/.exec(text)[1]), ['83', '82', '81']);
    assert.match((await listed())[0], /Terminal 8 · servido às \d\d:\d\d: 1 × PREGO NO PÃO/);
    assert.deepEqual(await seriousViolations(page), []);
    await page.click('#recall-panel li:nth-child(2) button'); // table 82, from the middle
    await waitFor(async () => (await openIds(page)).join() === `${ids[1]}`, { what: '82 back' });
    await waitFor(async () => (await listed()).length === 2, { what: 'recall without 82' });
    await page.keyboard.press('Escape');
    await page.keyboard.press('u'); // undo takes back the latest mark: table 83
    await waitFor(async () => (await openIds(page)).join() === `${ids[1]},${ids[2]}`,
                  { what: 'undo after recall' });
  });

  test('the "all day" strip totals the items of the view\'s open orders', async () => {
    const { page } = screen;
    await page.goto(`${server.url}/board?terminals=20-21`);
    const kitchen = await pairedScreen(server, TABLET, '?terminals=20-21&plu=2-15');
    try {
      await sendOrders(server, [{ terminal: 20, table: 1, items: ['1x2', '2x3'] },
                                { terminal: 21, table: 2, items: ['1x4', '15'] },
                                { terminal: 22, table: 3, items: ['1x9'] }]);
      await waitFor(async () => (await openIds(page)).length === 2, { what: 'two cards' });
      assert.deepEqual(await totals(page), ['6 × CERVEJA', '3 × ÁGUA COM GÁS', '1 × PREGO NO PÃO']);
      await waitFor(async () => (await totals(kitchen.page)).length === 2, { what: 'kitchen totals' });
      assert.deepEqual(await totals(kitchen.page), ['3 × ÁGUA COM GÁS', '1 × PREGO NO PÃO']);
      await page.click('#cards .order:first-child');
      await waitFor(async () => (await totals(page)).join() === '4 × CERVEJA,1 × PREGO NO PÃO',
                    { what: 'the totals without the served order' });
    } finally {
      await kitchen.close();
    }
  });

  test('by keyboard: cards in order, Enter serves, U undoes, R recalls; S turns the sound off',
       async () => {
    const { page } = screen;
    await page.goto(`${server.url}/board?terminals=9`);
    await sendOrders(server, [{ terminal: 9, table: 91, items: ['1'] },
                              { terminal: 9, table: 92, items: ['2'] }]);
    await waitFor(async () => (await openIds(page)).length === 2, { what: 'two cards' });
    assert.deepEqual(await seriousViolations(page), []);
    const ids = await openIds(page);
    const focused = () => page.evaluate(() => Number(document.activeElement?.dataset?.id || 0));
    // Tab past the header's buttons to the first card, then the next.
    for (let i = 0; i < 10 && (await focused()) !== ids[0]; i += 1) await page.keyboard.press('Tab');
    assert.equal(await focused(), ids[0]);
    assert.match(await page.getAttribute(`#cards .order[data-id="${ids[0]}"]`, 'aria-label'),
                 /^Mesa 91, terminal 9, há 0 min: 1 × CERVEJA\. Enter marca como servido\.$/);
    await page.keyboard.press('Tab');
    assert.equal(await focused(), ids[1]);
    await page.keyboard.press('Enter');
    await waitFor(async () => (await openIds(page)).join() === `${ids[0]}`, { what: 'served by Enter' });
    await page.keyboard.press('u');
    await waitFor(async () => (await openIds(page)).join() === ids.join(), { what: 'undone by U' });
    await page.keyboard.press('r');
    await page.waitForSelector('#recall-panel[open]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#recall-panel:not([open])', { state: 'attached' });

    // S: no beep for the next order, while its card is still announced.
    await page.keyboard.press('s');
    assert.equal(await page.getAttribute('#sound', 'aria-pressed'), 'false');
    const beeps = await page.evaluate(() => document.body.dataset.beeps || '0');
    await sendOrders(server, [{ terminal: 9, table: 93, items: ['1'] }]);
    await page.waitForSelector('#announce:not([hidden]):has-text("mesa 93")');
    assert.equal(await page.evaluate(() => document.body.dataset.beeps || '0'), beeps);
    await page.reload(); // the choice is the screen's, kept
    await page.waitForSelector('#board:not([hidden])');
    assert.equal(await page.getAttribute('#sound', 'aria-pressed'), 'false');
  });

  test('the page has a favicon', async () => {
    for (const path of ['/favicon.ico', '/favicon.svg']) {
      const response = await fetch(`${server.url}${path}`);
      assert.equal(response.status, 200, path);
      assert.equal(response.headers.get('content-type'), 'image/svg+xml');
      assert.match(await response.text(), /^<svg/);
    }
  });
});
