// The order board at the bar, against the real server, the real base and orders sent by a
// real terminal client: cards with their names within a second, served and undone on two
// screens at once, marks that outlive a restart, refused codes and secrets, the cards kept
// while the journal cannot be read, and 300 open orders (the time to draw one more is
// printed) paged on a screen nobody touches. Leaves screenshots at 1920 x 1080 and
// 1280 x 800 (300 orders, some old, a table 9999) in the artifacts.
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';
import { seriousViolations } from './support/axe.mjs';
import { openBrowser } from './support/browser.mjs';
import { boardLink, cards, sendOrders } from './support/board.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { waitFor } from './support/wait.mjs';

const ARTIFACTS = process.env.WEB_ARTIFACTS ||
                  resolve(fileURLToPath(new URL('.', import.meta.url)), 'artifacts');
const TV = { width: 1920, height: 1080 };
const TABLET = { width: 1280, height: 800 };

const PAGE_MS = 8000; // how often the pages turn by themselves
const cardCount = (page) => page.$$eval('#cards .order', (all) => all.length);
const visibleIds = async (page) => (await cards(page)).map((card) => card.id);
// The cards wholly in the cards' area now, on the page shown.
const inView = (page) => page.$$eval('#cards .order', (all) => {
  const area = document.querySelector('#cards').getBoundingClientRect();
  return all.filter((card) => {
    const rect = card.getBoundingClientRect();
    return !card.hidden && rect.height > 0 && rect.top >= area.top && rect.bottom <= area.bottom;
  }).map((card) => Number(card.dataset.id));
});

// The board follows the journal, which only the real base writes.
describe('the order board', { skip: !REAL_SERVER && 'the board needs the real server' }, () => {
  let server;
  let tv;
  let tablet;
  before(async () => {
    if (!REAL_SERVER) return;
    server = await startServer();
    // Names as the console sets them, in code page 1252, before any order.
    await server.storeEntries([{ plu: 2, name: 'ÁGUA COM GÁS' },
                               { plu: 15, name: 'PREGO NO PÃO' }]);
    tv = await openBrowser({ viewport: TV });
    tablet = await openBrowser({ viewport: TABLET });
  });
  after(async () => {
    await tv?.close();
    await tablet?.close();
    await server?.stop();
  });

  test('a code that is not one, a used one and a token of the earlier contract are refused',
       async () => {
    const { page } = tablet;
    await page.goto(`${server.url}/board#code=not-a-code`);
    await page.waitForSelector('#refused:not([hidden])');
    assert.match(await page.textContent('#refused'), /Recusado: o código/);
    assert.equal(await page.isVisible('#board'), false);
    assert.equal(await page.isVisible('#secret'), false, 'no manager\'s secret is asked for');
    // A screen paired under the earlier contract kept a token that crossed the network: the page
    // never sends it, and says in Portuguese to pair the screen again.
    await page.evaluate(() => localStorage.setItem('mesnet-board-token', 'an-old-token'));
    const sockets = [];
    page.on('websocket', (socket) => sockets.push(socket));
    await page.goto(`${server.url}/board`);
    await page.waitForSelector('#refused:not([hidden])');
    assert.match(await page.textContent('#refused'),
                 /emparelhado à maneira antiga.*emparelhado de novo.*pair-board/s);
    assert.equal(sockets.length, 0, 'the old token was not sent');
    // An old page still open sends its token; the server refuses it plainly.
    const old = new WebSocket(`${server.url.replace('http', 'ws')}/board/ws`);
    const oldRefusal = await new Promise((done) => {
      old.on('message', (data) => {
        const message = JSON.parse(String(data));
        if (message.type === 'refused') done(message);
      });
      old.on('open', () => old.send(JSON.stringify({ type: 'hello', view: '', token: 'an-old-token' })));
    });
    assert.equal(oldRefusal.code, 'pair-again');
    assert.match(oldRefusal.reason, /pair the screen again/);
    const used = await boardLink(server);
    await page.goto(used);
    await page.waitForSelector('#board:not([hidden])');
    assert.equal(await page.evaluate(() => localStorage.getItem('mesnet-board-token')), null,
                 'the old token is forgotten once the screen is paired');
    await page.evaluate(() => localStorage.clear());
    await page.goto('about:blank');
    await page.goto(used); // the same code again: used up
    await waitFor(async () => /código/.test(await page.textContent('#refused')),
                  { what: 'the used code refused' });
  });

  test('an order appears with its names within a second, highlighted, with a beep', async () => {
    const { page } = tv;
    await page.goto(await boardLink(server));
    await page.waitForSelector('#board:not([hidden])');
    assert.equal(new URL(page.url()).hash, '', 'the code leaves the address once used');
    const beeps = Number(await page.evaluate(() => document.body.dataset.beeps || 0));
    await sendOrders(server, [{ terminal: 3, table: 12, items: ['2x2', '15', '99x3'] }]);
    await page.waitForSelector('#cards .order');
    // From the base accepting it (the journal's time) to the page drawing it, on one clock.
    const shownAfter = await page.evaluate(() => Number(document.body.dataset.addedAt)
      - Number(document.querySelector('#cards .order').dataset.receivedMs));
    console.log(`board: an order on the screen ${shownAfter} ms after the base accepted it`);
    assert.ok(shownAfter < 1000, `${shownAfter} ms`);
    assert.deepEqual((await cards(page)).map(({ table, terminal, items }) => ({ table, terminal, items })),
                     [{ table: 'Mesa 12', terminal: 'Terminal 3',
                        items: ['2 × ÁGUA COM GÁS', '1 × PREGO NO PÃO', '3 × PLU 99'] }]);
    assert.equal(await page.getAttribute('#cards .order', 'class'), 'order new');
    assert.equal(await page.textContent('#cards .order .age'), '0 min');
    assert.equal(Number(await page.evaluate(() => document.body.dataset.beeps)), beeps + 1);
  });

  test('served and undone on one screen shows on the other at once', async () => {
    await tablet.page.evaluate(() => localStorage.clear());
    await tablet.page.goto(await boardLink(server));
    await tablet.page.waitForSelector('#board:not([hidden])');
    await sendOrders(server, [{ terminal: 4, table: 7, items: ['2'] },
                              { terminal: 5, table: 8, items: ['15x2'] }]);
    for (const { page } of [tv, tablet]) {
      await waitFor(async () => (await cardCount(page)) === 3, { what: 'three cards' });
    }
    const [first, second, third] = await visibleIds(tv.page);
    await tv.page.click(`#cards .order[data-id="${second}"]`);
    await tablet.page.click(`#cards .order[data-id="${first}"]`);
    for (const { page } of [tv, tablet]) {
      await waitFor(async () => (await visibleIds(page)).join() === `${third}`,
                    { what: 'both served on both screens' });
      assert.equal(await page.textContent('#count'), '1');
    }
    await tv.page.click('#undo'); // the last one served, on the other screen
    for (const { page } of [tv, tablet]) {
      await waitFor(async () => (await visibleIds(page)).join() === `${first},${third}`,
                    { what: 'the last served back, in its place' });
    }
    // The tablet's pairing is kept: it comes back by itself after a restart too.
    assert.ok(await tablet.page.evaluate(() => localStorage.getItem('mesnet-board-screen')));
  });

  test('a restart of the server keeps the marks and the screens come back by themselves',
       async () => {
    const before = await visibleIds(tv.page);
    await server.kill();
    for (const { page } of [tv, tablet]) {
      await page.waitForSelector('#banner:not([hidden])');
      assert.match(await page.textContent('#banner'), /Sem ligação ao servidor/);
    }
    await server.run();
    for (const { page } of [tv, tablet]) {
      await page.waitForSelector('body[data-connection="online"] #banner[hidden]',
                                  { state: 'attached' });
      await waitFor(async () => (await visibleIds(page)).join() === before.join(),
                    { what: 'the same open orders after the restart' });
    }
  });

  test('a journal that cannot be read is told on every screen and followed once it can',
       async () => {
    const before = await visibleIds(tv.page);
    // The server is started on a journal path that leads nowhere yet, then made to lead to
    // the base's journal: a journal missing, then there, as to a real reader.
    const link = join(server.folder, 'journal-link.sqlite3');
    server.journal = link;
    try {
      await server.restart();
      for (const { page } of [tv, tablet]) {
        await page.waitForSelector('body[data-journal="problem"] #banner:not([hidden])');
        const banner = await page.textContent('#banner');
        assert.match(banner, /^O diário de pedidos não pode ser lido: .*confirmados às \d\d:\d\d:\d\d\.$/);
        assert.doesNotMatch(banner, /\/|sqlite|journal|cannot/i, 'no path, no system text');
        // The restarted server knows no order: the cards last seen stay, greyed, and the
        // count says it cannot know.
        assert.deepEqual(await visibleIds(page), before);
        assert.match(await page.getAttribute('#cards', 'class'), /\bstale\b/);
        assert.equal(await page.textContent('#count'), `${before.length}?`);
        assert.equal(await page.isVisible('#empty'), false);
      }
      assert.deepEqual(await seriousViolations(tv.page), []);
      symlinkSync(server.baseJournal(), link);
      for (const { page } of [tv, tablet]) {
        await page.waitForSelector('body[data-journal="ok"] #banner[hidden]', { state: 'attached' });
        await waitFor(async () => (await visibleIds(page)).join() === before.join(),
                      { what: 'the open orders back' });
      }
    } finally {
      server.journal = undefined;
      await server.restart();
    }
  });

  test('a filter shows one station its own orders and items, with marks of its own',
       async () => {
    const { page } = tablet;
    await page.goto(`${server.url}/board?terminals=4-5&plu=15`);
    await page.waitForSelector('#board:not([hidden])');
    assert.match(await page.textContent('#filter'), /terminais 4-5 · PLU 15/);
    await waitFor(async () => (await cards(page)).length === 1, { what: 'the filtered card' });
    const [card] = await cards(page);
    assert.deepEqual([card.terminal, card.items], ['Terminal 5', ['2 × PREGO NO PÃO']]);
    await page.click('#cards .order');
    await waitFor(async () => (await cardCount(page)) === 0, { what: 'served in the station' });
    assert.ok((await visibleIds(tv.page)).includes(card.id), 'still open on the whole board');
    await page.click('#undo');
    await waitFor(async () => (await cardCount(page)) === 1, { what: 'back in the station' });
  });

  test('a card turns amber past 5 minutes and red past 10', async () => {
    const screen = await openBrowser({ viewport: TABLET });
    try {
      const { page } = screen;
      await page.clock.install(); // the page's own time, moved on by the test
      await page.goto(await boardLink(server));
      await page.waitForSelector('#cards .order');
      const ages = () => page.$$eval('#cards .order', (all) => all.map((c) => c.dataset.age));
      assert.deepEqual([...new Set(await ages())], ['ok']);
      await page.clock.fastForward('05:30');
      await waitFor(async () => (await ages()).every((age) => age === 'warn'),
                    { what: 'every card amber' });
      assert.match(await page.textContent('#cards .order .age'), /^5 min$/);
      await page.clock.fastForward('05:00');
      await waitFor(async () => (await ages()).every((age) => age === 'late'),
                    { what: 'every card red' });
    } finally {
      await screen.close();
    }
  });

  test('300 open orders: one more is drawn quickly; a screen nobody touches shows each in turn',
       async () => {
    const { page } = tv;
    await page.goto(`${server.url}/board`); // by the pairing the code left
    await page.waitForSelector('#board:not([hidden])');
    const orders = [];
    for (let i = 0; i < 300; i += 1) {
      orders.push({ terminal: 1 + (i % 9), table: { 7: 9999, 299: 9998 }[i] ?? 1 + (i % 40),
                    items: ['2x1', `${15 + (i % 3)}x2`] });
    }
    await sendOrders(server, orders);
    // Cards come in the order accepted, after those the tests before left open: once the last
    // (table 9998) is drawn, every one is.
    const open = await waitFor(async () => {
      const tables = await page.$$eval('#cards .order', (all) => all.map((c) => c.dataset.table));
      return tables.includes('9998') && tables.length;
    }, { what: '300 cards', timeout: 30000 });
    await sendOrders(server, [{ terminal: 2, table: 99, items: ['15'] }]);
    await waitFor(async () => (await cardCount(page)) === open + 1, { what: 'one more card' });
    const renderMs = Number(await waitFor(() => page.evaluate(() => document.body.dataset.renderMs)));
    console.log(`board: one new card drawn among ${open} in ${renderMs} ms`);
    // The newest is announced and its page shown; the page itself never scrolls.
    assert.equal(await page.textContent('#count'), String(open + 1));
    await page.waitForSelector('#announce:not([hidden]):has-text("mesa 99, terminal 2")');
    const newest = (await visibleIds(page)).at(-1);
    await waitFor(async () => (await inView(page)).includes(newest), { what: 'the newest in view' });
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight
                                            <= window.innerHeight), true, 'the page does not scroll');

    // Some orders old: the first 40 accepted 18 minutes ago, the next 40 six minutes ago, as
    // the restarted server reads them.
    await server.base.command('backdate 80 6');
    await server.base.command('backdate 40 12');
    await server.restart();

    // Untouched, with its own clock moved on by the test: the pages turn by themselves, the
    // oldest row stays in view, and every order is in view once in a cycle.
    mkdirSync(ARTIFACTS, { recursive: true });
    const untouched = await openBrowser({ viewport: TV });
    try {
      const shown = untouched.page;
      await shown.clock.install();
      await shown.goto(await boardLink(server));
      await waitFor(async () => (await cardCount(shown)) === open + 1, { what: 'every card' });
      const all = await visibleIds(shown);
      assert.deepEqual(await shown.$$eval('#cards .order', (c) => [...new Set(c.map((e) => e.dataset.age))]
        .sort()), ['late', 'ok', 'warn']);
      const pageOf = () => shown.evaluate(() => document.body.dataset.page);
      const count = Number((await waitFor(pageOf, { what: 'the pages' })).split('/')[1]);
      assert.ok(count > 2, `${count} pages`);
      const seen = new Set();
      for (let turn = 0; turn < count; turn += 1) {
        const ids = await inView(shown);
        ids.forEach((id) => seen.add(id));
        assert.equal(ids[0], all[0], 'the oldest order in view on every page');
        const [index] = (await pageOf()).split('/');
        assert.equal(await shown.textContent('#page'),
                     `página ${index}/${count} · ${all.length - ids.length} fora de vista`);
        if (turn === 1) {
          await shown.screenshot({ path: join(ARTIFACTS, 'board-1920x1080-page-2.png') });
        }
        await shown.clock.fastForward(PAGE_MS);
        await waitFor(async () => (await pageOf()) !== `${index}/${count}`, { what: 'the next page' });
      }
      assert.equal(seen.size, all.length, 'every order in view within one cycle');
    } finally {
      await untouched.close();
    }

    for (const { page: shown } of [tv, tablet]) {
      await shown.goto(`${server.url}/board`);
      await waitFor(async () => (await cardCount(shown)) === open + 1, { what: 'every card' });
    }
    await tv.page.screenshot({ path: join(ARTIFACTS, 'board-1920x1080.png') });
    await tablet.page.screenshot({ path: join(ARTIFACTS, 'board-1280x800.png') });
    assert.deepEqual(await seriousViolations(tv.page), []);
  });
});
