// Exactly once: an order sent while the server stalls and then dies lives on in the phone,
// is sent again after the reconnect and after a reload, always under its one id, and is
// shown at the bar once. Against the real server it is the base that stalls (its process
// is stopped): the server stores the order, is killed, starts again and sends it again
// under the same link session, and the bar takes it once.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { expectLink, orderStates, orderStatuses, pairPhone, pendingIds,
         takeOrder } from './support/terminal_page.mjs';
import { waitFor } from './support/wait.mjs';

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await openBrowser();
});
after(async () => {
  await browser.close();
  await server.stop();
});

// Waits until the server has had the order `times` times in all. The real server's resends
// are not counted from outside: it is enough that it keeps the order waiting for the base.
async function receivedTimes(times) {
  if (REAL_SERVER) {
    return waitFor(async () => (await server.waitingOrders(9)) === 1,
                   { what: 'the order waiting at the server' });
  }
  return waitFor(async () => {
    const orders = await server.orders();
    return orders.length === 1 && orders[0].received >= times && orders[0];
  }, { what: `the order received ${times} times` });
}

// The orders the bar has, once there are `count`.
const ordersAtTheBar = (count) => waitFor(async () => {
  const orders = await server.orders();
  return orders.length === count && orders;
}, { what: `${count} orders at the bar` });

// While the real base is stopped a restarted server cannot register with it.
// The page gives the base a moment, then says how long it has not answered.
const LINK_WHILE_HELD = REAL_SERVER ? 'base-silent' : 'registered';
// The real server stores an order at once and says so; the fake one says nothing while held.
const HELD = REAL_SERVER ? 'queued' : 'sending';

test('an order cut off while sending arrives once, after a crash and a reload', async () => {
  const { page } = browser;
  await pairPhone(page, server, 9);
  await server.holdOrders(true); // it takes the order in and answers nothing

  await takeOrder(page, { table: 21, byName: { query: 'cerv', plu: 1 }, byNumber: 42 });
  await receivedTimes(1);
  assert.deepEqual(await orderStates(page), [HELD]);
  const pending = await pendingIds(page);
  assert.equal(pending.length, 1);

  await server.kill(); // a crash in the middle of sending
  await expectLink(page, 'unreachable');
  assert.deepEqual(await orderStates(page), [HELD]);

  await server.restart({ hold: true });
  await expectLink(page, LINK_WHILE_HELD);
  await receivedTimes(2); // sent again after the reconnect

  await page.reload();
  await expectLink(page, LINK_WHILE_HELD);
  await receivedTimes(3); // and again after the reload
  assert.deepEqual(await orderStates(page), [HELD]);

  await server.releaseOrders();
  await page.waitForSelector('#orders .status[data-state="acked"]');
  assert.deepEqual((await orderStatuses(page)).map((s) => s.slice(0, 6)), ['no bar']);
  assert.deepEqual(await pendingIds(page), []);

  await expectLink(page, 'registered');
  const orders = await ordersAtTheBar(1);
  if (!REAL_SERVER) assert.equal(orders[0].id, pending[0]); // the bar's record has no id
  assert.deepEqual(orders[0].items, [{ plu: 1, qty: 1 }, { plu: 42, qty: 1 }]);
  assert.equal(orders[0].table, 21);

  // Acknowledged, it is no longer sent: a reload neither resends it nor shows it twice.
  const sentBefore = orders[0].received;
  await page.reload();
  await expectLink(page, 'registered');
  assert.deepEqual((await orderStatuses(page)).map((s) => s.slice(0, 6)), ['no bar']);
  await server.pushMessage('ping'); // a round trip, time for a wrongful resend to arrive
  await page.waitForSelector('#messages li:has-text("ping")');
  assert.equal((await server.orders())[0].received, sentBefore);
  assert.equal((await server.orders()).length, 1);
});

test('an order taken while the server is down is sent once it is back', async () => {
  const { page } = browser;
  await server.kill();
  await expectLink(page, 'unreachable');
  // By PLU number: a restarted server has no menu to welcome the phone with until the bar
  // uploads one.
  await takeOrder(page, { table: 3, byName: { query: '42', plu: 42 }, byNumber: 2 });
  assert.equal((await orderStatuses(page))[0], 'a enviar');

  await server.restart();
  await page.waitForFunction(() => [...document.querySelectorAll('#orders .status')]
    .every((s) => s.dataset.state === 'acked'));
  const orders = await ordersAtTheBar(2);
  const latest = orders.find((o) => o.table === 3);
  assert.equal(latest.received, 1);
  assert.deepEqual(latest.items, [{ plu: 42, qty: 1 }, { plu: 2, qty: 1 }]);
});
