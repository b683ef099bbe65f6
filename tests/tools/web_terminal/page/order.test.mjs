// Taking an order the way a waiter does, on a page served over plain HTTP as on the
// restaurant's network, where the browser offers neither crypto.subtle nor randomUUID.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { addFromSearch, expectLink, orderStatuses, pairPhone, pendingIds, quantity,
         reviewAndSend, tapStep } from './support/terminal_page.mjs';
import { waitFor } from './support/wait.mjs';

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await openBrowser();
  await browser.page.addInitScript(() => {
    delete Crypto.prototype.randomUUID;
    Object.defineProperty(Crypto.prototype, 'subtle', { get: () => undefined });
  });
});
after(async () => {
  await browser.close();
  await server.stop();
});

test('an order taken by search, +/- and review reaches the bar', async () => {
  const { page } = browser;
  await pairPhone(page, server, 3);
  await expectLink(page, 'registered');
  assert.equal(await page.evaluate(() => typeof crypto.randomUUID + typeof crypto.subtle),
               'undefinedundefined', 'as on a plain-HTTP origin');
  assert.equal(await page.isDisabled('#review'), true, 'nothing to review yet');

  await addFromSearch(page, 'agua', 2); // accents and case do not matter
  assert.equal(await page.isVisible('#table-missing'), true);
  assert.equal(await page.isDisabled('#review'), true, 'no table yet');
  await page.fill('#table', '10000'); // beyond the tables there are: the range is said
  assert.equal(await page.textContent('#table-missing'), 'Indique o número da mesa, de 0 a 9999.');
  assert.equal(await page.isDisabled('#review'), true, 'no such table');
  await page.fill('#table', '12');
  assert.equal(await page.isVisible('#table-missing'), false);
  await tapStep(page, 2, 'mais');
  await tapStep(page, 2, 'mais');
  await tapStep(page, 2, 'menos');
  assert.equal(await quantity(page, 2), '2');
  await addFromSearch(page, '15', 15); // a PLU number typed directly
  await addFromSearch(page, '99', 99); // a PLU not on the menu
  await tapStep(page, 99, 'menos'); // down to nothing: off the order
  assert.equal(await page.isVisible('#items li[data-plu="99"]'), false);

  await page.click('#review');
  await page.waitForSelector('#review-panel', { state: 'visible' });
  assert.equal(await page.textContent('#review-table'), 'Mesa 12');
  assert.deepEqual(await page.$$eval('#review-items li', (l) => l.map((e) => e.textContent)),
                   ['2 × ÁGUA COM GÁS (PLU 2)', '1 × PREGO NO PÃO (PLU 15)']);
  await page.click('#edit'); // back to change it, then review again
  await tapStep(page, 15, 'mais');
  await reviewAndSend(page);

  await page.waitForSelector('#orders .status[data-state="acked"]');
  assert.deepEqual((await orderStatuses(page)).map((s) => s.replace(/\d\d:\d\d$/, 'HH:MM')),
                   ['no bar HH:MM']);
  assert.deepEqual(await pendingIds(page), []);

  const orders = await waitFor(async () => {
    const all = await server.orders();
    return all.length === 1 && all;
  }, { what: 'the order at the server' });
  assert.equal(orders[0].terminal, 3);
  assert.equal(orders[0].table, 12);
  assert.deepEqual(orders[0].items, [{ plu: 2, qty: 2 }, { plu: 15, qty: 2 }]);
  assert.equal(orders[0].received, 1);
  if (!REAL_SERVER) { // the bar's record carries no order id
    assert.match(orders[0].id,
                 /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  }
  assert.equal(await page.isVisible('#items li'), false, 'the next order starts empty');
});
