// The page in Chromium behind a man in the middle (support/mitm_relay.mjs) between it and the
// server: the listener at pairing learns neither the code nor the secret, and what it injects,
// replays, alters or forges fails; the page carries on, and the bar gets each order once. The
// order board's page likewise: its hello said again opens no board, and a forged `serve` takes
// no card off it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';
import { boardLink, cards, sendOrders } from './support/board.mjs';
import { openBrowser } from './support/browser.mjs';
import { startRelay } from './support/mitm_relay.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { expectLink, pendingIds, takeOrder } from './support/terminal_page.mjs';
import { waitFor } from './support/wait.mjs';

let server;
let relay;
let browser;
before(async () => {
  server = await startServer();
  relay = await startRelay(server.url);
  browser = await openBrowser();
});
after(async () => {
  await browser.close();
  await relay.stop();
  await server.stop();
});

const sent = (way, pattern) => relay.recorded.filter((r) => r.way === way && pattern.test(r.text));

// The bar's orders of the table; the real base says how often each was taken.
async function barOrders(table) {
  const orders = (await server.orders()).filter((o) => o.table === table);
  return orders.map((o) => (REAL_SERVER ? o.received : 1));
}

// Takes an order for the table and waits until the page sent it once.
async function order(page, table) {
  const before = sent('to-server', /"order"/).length;
  await takeOrder(page, { table, byName: { query: 'cerveja', plu: 1 }, byNumber: 2 });
  await waitFor(() => sent('to-server', /"order"/).length > before, { what: 'the order sent' });
  return (await pendingIds(page)).at(-1);
}

async function ackedOnce(page, table) {
  relay.tamper = (text) => text;
  await waitFor(async () => (await pendingIds(page)).length === 0, { what: 'the order acked',
                                                                     timeout: 30000 });
  await waitFor(async () => (await barOrders(table)).length === 1, { what: 'the order at the bar' });
  assert.deepEqual(await barOrders(table), [1]);
}

test('pairing through a listener gives it neither the code nor the secret', async () => {
  const { page } = browser;
  const link = await server.pairingLink(7);
  const code = new URL(link).hash.slice('#code='.length);
  await page.goto(relay.through(link));
  await expectLink(page, 'registered');
  await server.uploadHouseMenu();
  await page.waitForFunction(() => document.getElementById('menu-size').textContent !== 'Sem menu');
  const { secret } = await page.evaluate(() => JSON.parse(localStorage.getItem('mesnet-web.credentials')));
  assert.ok(secret && code);
  assert.ok(relay.recorded.length > 3);
  for (const { text } of relay.recorded) {
    assert.ok(!text.includes(code), `the code crossed: ${text}`);
    assert.ok(!text.includes(secret), `the secret crossed: ${text}`);
  }
});

test('a forged acked is not believed: the order still reaches the bar, once', async () => {
  const { page } = browser;
  // The server's own answers are held back: only the forgery could say "acked".
  relay.tamper = (text, way) => (way === 'to-page' && /"(queued|acked)"/.test(text) ? null : text);
  const id = await order(page, 21);
  const connection = relay.connections() - 1;
  relay.inject(connection, 'to-page', JSON.stringify({ type: 'acked', id, at: new Date().toISOString() }));
  await waitFor(() => relay.connections() > connection + 1, { what: 'the page giving the socket up' });
  assert.deepEqual(await pendingIds(page), [id], 'the order is still the phone\'s');
  const next = relay.connections() - 1;
  relay.inject(next, 'to-page', `${'A'.repeat(43)} ${JSON.stringify({ type: 'acked', id, at: 'x' })}`);
  await waitFor(() => relay.connections() > next + 1, { what: 'the page giving the socket up again' });
  assert.deepEqual(await pendingIds(page), [id]);
  await ackedOnce(page, 21);
});

test('an order altered, injected or replayed on the way is refused, and nothing doubles', async () => {
  const { page } = browser;
  relay.tamper = (text, way) => (way === 'to-server' ? text.replace('"table":22', '"table":66') : text);
  await order(page, 22);
  await ackedOnce(page, 22);
  assert.deepEqual(await barOrders(66), [], 'the altered table reached the bar');

  const [kept] = sent('to-server', /"table":22/).slice(-1);
  const connection = relay.connections() - 1;
  relay.inject(connection, 'to-server', kept.text); // the genuine sealed order, again
  relay.inject(connection, 'to-server', JSON.stringify({ type: 'order', id: 'forged', table: 77,
                                                         items: [{ plu: 1, qty: 9 }] }));
  await waitFor(() => relay.connections() > connection + 1, { what: 'the page connected again' });
  await expectLink(page, 'registered');
  await order(page, 23);
  await ackedOnce(page, 23);
  assert.deepEqual(await barOrders(22), [1]);
  assert.deepEqual(await barOrders(77), []);
});

test('a forged menu, message or link state is not shown', async () => {
  const { page } = browser;
  await expectLink(page, 'registered');
  const menuBefore = await page.textContent('#menu-size');
  for (const forged of [{ type: 'message', text: 'FORJADA: feche a conta', at: new Date().toISOString() },
                        { type: 'menu', first: 1, last: 1, entries: [{ plu: 1, name: 'FORJADO' }] },
                        { type: 'link', state: 'off-air' }]) {
    const connection = relay.connections() - 1;
    relay.inject(connection, 'to-page', JSON.stringify(forged));
    await waitFor(() => relay.connections() > connection + 1, { what: 'the page giving the socket up' });
    await expectLink(page, 'registered');
  }
  assert.equal(await page.textContent('#menu-size'), menuBefore);
  assert.ok(!(await page.textContent('body')).includes('FORJAD'));
});

// The board follows the journal, which only the real base writes.
describe('the order board behind a man in the middle',
         { skip: !REAL_SERVER && 'the board needs the real server' }, () => {
  let screen;
  before(async () => {
    if (!REAL_SERVER) return;
    screen = await openBrowser({ viewport: { width: 1280, height: 800 } });
  });
  after(async () => { await screen?.close(); });

  const boardSockets = () => relay.recorded.filter((r) => r.way === 'to-server' && /"hello"/.test(r.text)
    && /"screen"/.test(r.text));

  test('a board screen\'s hello said again by a listener opens no board', async () => {
    const { page } = screen;
    const link = await boardLink(server);
    const code = new URL(link).hash.slice('#code='.length);
    await page.goto(relay.through(link));
    await page.waitForSelector('#board:not([hidden])');
    const { secret } = await page.evaluate(() => JSON.parse(localStorage.getItem('mesnet-board-screen')));
    for (const { text } of relay.recorded) {
      assert.ok(!text.includes(code), `the code crossed: ${text}`);
      assert.ok(!text.includes(secret), `the secret crossed: ${text}`);
    }
    const [heard] = boardSockets().slice(-1);
    const listener = new WebSocket(`${server.url.replace('http', 'ws')}/board/ws`);
    const said = [];
    const closed = new Promise((done) => listener.on('close', (closeCode) => done(closeCode)));
    listener.on('message', (data) => {
      said.push(JSON.parse(String(data)).type);
      if (said.length === 1) listener.send(heard.text);
    });
    assert.equal(await closed, 1008);
    assert.deepEqual(said, ['challenge', 'refused']);
    assert.equal(await page.isVisible('#board'), true, 'the genuine screen carries on');
  });

  test('a forged serve takes no card off the board, and nothing is doubled', async () => {
    const { page } = screen;
    await sendOrders(server, [{ terminal: 6, table: 61, items: ['1'] }]);
    await waitFor(async () => (await cards(page)).some((c) => c.table === 'Mesa 61'),
                  { what: 'the card' });
    const { id } = (await cards(page)).find((c) => c.table === 'Mesa 61');
    const connection = relay.connections() - 1;
    relay.inject(connection, 'to-server', JSON.stringify({ type: 'serve', id }));
    relay.inject(connection, 'to-server', `${'A'.repeat(43)} ${JSON.stringify({ type: 'serve', id })}`);
    await waitFor(() => relay.connections() > connection + 1, { what: 'the page connected again' });
    await page.waitForSelector('body[data-connection="online"]', { state: 'attached' });
    await page.reload(); // what the server holds open
    await waitFor(async () => (await cards(page)).filter((c) => c.id === id).length === 1,
                  { what: 'the card still open, once' });
    await page.click(`#cards .order[data-id="${id}"]`); // the bar's own tap serves it
    await page.reload();
    await page.waitForSelector('#board:not([hidden])');
    await waitFor(async () => !(await cards(page)).some((c) => c.id === id), { what: 'served once' });
  });
});
