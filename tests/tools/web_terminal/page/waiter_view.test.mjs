// What the waiter sees at 360 × 640 without scrolling: the badge in each state of the link
// (registered, base silent, base off the air, server unreachable, no network, revoked), a refusal in
// Portuguese, the order in view after an item is added, and a new message of the bar. Each
// state leaves a screenshot of the screen.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { screenshotScreen } from './support/artifacts.mjs';
import { openBrowser, PHONE } from './support/browser.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { addFromSearch, expectLink, orderStates, orderStatuses, pairPhone,
         takeOrder } from './support/terminal_page.mjs';

let server;
before(async () => { server = await startServer(); });
after(() => server.stop());

// Where an element is on the screen.
const box = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom };
});

// Wholly on the screen, below the sticky header.
async function expectOnScreen(page, selector) {
  const header = await box(page, '.top');
  const b = await box(page, selector);
  assert.ok(b.top >= header.bottom && b.bottom <= PHONE.height,
            `${selector} on screen: ${JSON.stringify(b)} under a header ending at ${header.bottom}`);
}

test('the badge tells each state of the link, in Portuguese', async () => {
  const { page, context, close } = await openBrowser();
  try {
    await pairPhone(page, server, 21);
    await expectLink(page, 'registered');
    await screenshotScreen(page, 'badge-registered');

    // The base stops answering: the real one is stopped, the fake one says so.
    if (REAL_SERVER) await server.holdOrders(true);
    else await server.setLink('connecting');
    await expectLink(page, 'base-silent');
    await screenshotScreen(page, 'badge-base-silent');
    if (REAL_SERVER) await server.holdOrders(false);
    else await server.setLink('registered');
    await expectLink(page, 'registered');

    await server.setLink('off-air'); // the base goes off the air: the badge counts the time
    await expectLink(page, 'off-air');
    await page.waitForFunction(() => /há [1-9]\d* s$/.test(document.getElementById('link').textContent));
    await screenshotScreen(page, 'badge-base-off-air');
    await server.setLink('registered');
    await expectLink(page, 'registered');

    await server.kill(); // the server is gone, the network is not
    await expectLink(page, 'unreachable');
    await screenshotScreen(page, 'badge-server-unreachable');
    await server.restart();
    await expectLink(page, 'registered');

    await context.setOffline(true); // the phone's network is gone
    await expectLink(page, 'offline');
    await screenshotScreen(page, 'badge-no-network');
    await context.setOffline(false);
    await expectLink(page, 'registered');
  } finally {
    await close();
  }
});

test('a revoked phone says so, locks its form, and its unsent order is never sent', async () => {
  const { page, context, close } = await openBrowser();
  try {
    await pairPhone(page, server, 22);
    const before = (await server.orders()).length;
    await context.setOffline(true);
    await expectLink(page, 'offline');
    await takeOrder(page, { table: 4, byName: { query: '1', plu: 1 }, byNumber: 2 });
    assert.deepEqual(await orderStates(page), ['sending']);

    await server.revoke(22); // while the phone cannot hear it
    await context.setOffline(false);
    await expectLink(page, 'revoked');
    await page.waitForSelector('#refused', { state: 'visible' });
    assert.match(await page.textContent('#refused .refusal-text'),
                 /já não conhece este telefone.*novo código de emparelhamento/);
    assert.deepEqual(await orderStatuses(page), ['não enviado: telefone revogado']);
    assert.equal(await page.$eval('#draft', (e) => e.inert), true, 'the form is locked');
    const refused = await box(page, '#refused');
    assert.ok(refused.top >= 0 && refused.bottom <= PHONE.height, 'what to do is on the screen');
    await screenshotScreen(page, 'badge-revoked');
    assert.equal((await server.orders()).length, before, 'the server never had the order');
    // No second try: the badge stays, the order stays unsent.
    await page.reload();
    await expectLink(page, 'revoked');
    assert.deepEqual(await orderStates(page), ['refused']);
  } finally {
    await close();
  }
});

test('a used pairing code is refused in Portuguese, the server\'s reason a detail', async () => {
  const link = await server.pairingLink(23);
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    await first.page.goto(link);
    await expectLink(first.page, 'registered');
    await second.page.goto(link);
    await second.page.waitForSelector('#pair-error', { state: 'visible' });
    assert.match(await second.page.textContent('#pair-error .refusal-text'),
                 /não existe ou já foi usado\. Peça um novo código ao gerente\./);
    assert.match(await second.page.textContent('#pair-error .detail'), /^\(.+\)$/);
    await screenshotScreen(second.page, 'refused-pairing-code');
  } finally {
    await first.close();
    await second.close();
  }
});

test('after an item is added by its number the results fold and the item is in view',
     async () => {
  const { page, close } = await openBrowser();
  try {
    await pairPhone(page, server, 24);
    // 1, 10 to 19 and 100 to 120 all match "1": 32 results, several screens of them.
    const entries = [];
    const letter = (plu) => String.fromCharCode(65 + (plu % 26));
    for (let plu = 1; plu <= 120; plu += 1) entries.push({ plu, name: `PETISCO ${letter(plu)}` });
    await server.sendMenu({ first: 1, last: 120, entries });
    await page.waitForSelector('#menu-size:has-text("Menu com 120 artigos")');
    await page.fill('#table', '7');
    await page.fill('#search', '1');
    assert.equal(await page.$$eval('#results li', (l) => l.length), 32);
    // A search box's own clear button is 14 px: the box is a text box, which has none.
    assert.equal(await page.getAttribute('#search', 'type'), 'text');
    await addFromSearch(page, '1', 1);
    assert.equal(await page.$$eval('#results li', (l) => l.length), 0, 'the results folded');
    assert.equal(await page.inputValue('#search'), '');
    await expectOnScreen(page, '#items li[data-plu="1"]');
    await expectOnScreen(page, '#review');
    await screenshotScreen(page, 'order-in-view-after-adding');

    // With many items, "Rever pedido" stays at the thumb.
    for (const plu of [10, 11, 12, 13, 14, 15, 16]) await addFromSearch(page, String(plu), plu);
    await page.evaluate(() => window.scrollTo(0, 0));
    await expectOnScreen(page, '#review');
    await page.click('#review');
    await page.waitForSelector('#review-panel', { state: 'visible' });
    assert.equal(await page.textContent('#review-items li:first-child'), '1 × PETISCO B (PLU 1)');
  } finally {
    await close();
  }
});

test('an order sent can be opened to show its items; offline it is in view', async () => {
  const { page, context, close } = await openBrowser();
  try {
    await pairPhone(page, server, 25);
    await context.setOffline(true);
    await expectLink(page, 'offline');
    await takeOrder(page, { table: 8, byName: { query: '1', plu: 1 }, byNumber: 2 });
    await expectOnScreen(page, '#orders li:first-child .status');
    await screenshotScreen(page, 'order-waiting-offline');
    await context.setOffline(false);
    await page.waitForSelector('#orders .status[data-state="acked"]');
    await page.click('#orders li:first-child summary');
    const items = await page.$$eval('#orders li:first-child .order-items li',
                                    (l) => l.map((e) => e.textContent));
    assert.equal(items.length, 2);
    assert.match(items[0], /^1 × .+ \(PLU 1\)$/);
    assert.match(items[1], /^1 × .+ \(PLU 2\)$/);
    await screenshotScreen(page, 'order-opened');
  } finally {
    await close();
  }
});

test('a new message of the bar shows on the first screen until it is seen', async () => {
  const { page, close } = await openBrowser();
  try {
    await pairPhone(page, server, 26);
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await server.pushMessage('Mesa 4: a cozinha fechou');
    await page.waitForSelector('#banner', { state: 'visible' });
    assert.equal(await page.textContent('#banner-text'), 'Mesa 4: a cozinha fechou');
    const banner = await box(page, '#banner');
    assert.ok(banner.top >= 0 && banner.bottom <= PHONE.height, 'on the screen, scrolled or not');
    await screenshotScreen(page, 'message-banner');
    await page.click('#banner-seen');
    await page.waitForSelector('#banner', { state: 'hidden' });
    assert.equal(await page.textContent('#messages li .text'), 'Mesa 4: a cozinha fechou');
  } finally {
    await close();
  }
});
