// What the waiter sees without scrolling, at 360 × 640 and held sideways at 640 × 360: the
// badge in each state of the link (registered, base silent, base off the air, server
// unreachable, no network, connecting, another tab, revoked) with the table field holding its
// place, never "sem rede" on a network, the order in view after an item is added, within
// reach sideways, and every unseen message of the bar. Each state leaves a screenshot of the
// screen both ways.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { screenshotScreen } from './support/artifacts.mjs';
import { LANDSCAPE, openBrowser, PHONE } from './support/browser.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { addFromSearch, expectLink, orderStates, orderStatuses, pairPhone,
         takeOrder } from './support/terminal_page.mjs';
import { waitFor } from './support/wait.mjs';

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

// The badge in one state: its screenshot both ways, the table field each way where it was
// in the first state, and the badge's colour. `seen` gathers them over the states.
async function badgeState(page, state, name, seen) {
  await expectLink(page, state);
  await screenshotScreen(page, name, async ({ width, height }) => {
    await page.evaluate(() => window.scrollTo(0, 0));
    const where = `${width} × ${height}`;
    const top = await page.$eval('#table', (e) => e.getBoundingClientRect().top);
    seen.tableTop[where] ||= { [state]: top };
    const [first, firstTop] = Object.entries(seen.tableTop[where])[0];
    assert.equal(top, firstTop, `${where}: the table field stays put from "${first}" to "${state}"`);
    seen.tableTop[where][state] = top;
  });
  seen.colour[state] = await page.$eval('#link', (e) => getComputedStyle(e).backgroundColor);
}

test('the badge tells each state of the link in Portuguese, and the form never moves',
     async () => {
  const { page, context, close } = await openBrowser();
  const seen = { tableTop: {}, colour: {} };
  try {
    await pairPhone(page, server, 21);
    await badgeState(page, 'registered', 'badge-registered', seen);

    // The base stops answering: the real one is stopped, the fake one says so.
    if (REAL_SERVER) await server.holdOrders(true);
    else await server.setLink('connecting');
    await badgeState(page, 'base-silent', 'badge-base-silent', seen);
    if (REAL_SERVER) await server.holdOrders(false);
    else await server.setLink('registered');
    await expectLink(page, 'registered');

    await server.setLink('off-air'); // the base goes off the air: the badge counts the time
    await expectLink(page, 'off-air');
    await page.waitForFunction(() => /há [1-9]\d* s$/.test(document.getElementById('link').textContent));
    await badgeState(page, 'off-air', 'badge-base-off-air', seen);
    await server.setLink('registered');
    await expectLink(page, 'registered');

    await server.kill(); // the server is gone, the network is not
    await badgeState(page, 'unreachable', 'badge-server-unreachable', seen);
    await server.restart();
    await expectLink(page, 'registered');

    await context.setOffline(true); // the phone's network is gone
    await badgeState(page, 'offline', 'badge-no-network', seen);
    // The network is back, the server is slow to answer: connecting, not "sem rede".
    server.pause();
    try {
      await context.setOffline(false);
      await badgeState(page, 'connecting', 'badge-connecting', seen);
    } finally {
      server.resume();
    }
    await expectLink(page, 'registered');

    // Another tab of the same phone takes the connection: this one says so.
    const other = await context.newPage();
    await other.goto(server.url);
    await expectLink(other, 'registered');
    await badgeState(page, 'replaced', 'badge-other-tab', seen);
    await other.close();
    await page.reload();
    await expectLink(page, 'registered');

    assert.notEqual(seen.colour.unreachable, seen.colour['base-silent'],
                    '"servidor inacessível" and "base sem resposta" look different');
  } finally {
    await close();
  }
});

test('a slow reload says it is connecting, never "sem rede" while the browser is online',
     async () => {
  const { page, context, close } = await openBrowser();
  try {
    await pairPhone(page, server, 27);
    // Every text the badge shows, with whether the browser was online then; the parser's
    // first text counts too, and so does the moment the network comes back.
    await page.addInitScript(() => {
      window.badges = [];
      const record = () => {
        const link = document.getElementById('link');
        if (!link || link.offsetParent === null) return;
        const shown = `${navigator.onLine ? 'online' : 'offline'}: ${link.textContent}`;
        if (window.badges.at(-1) !== shown) window.badges.push(shown);
      };
      new MutationObserver(record).observe(document, { subtree: true, childList: true,
                                                       characterData: true, attributes: true });
      window.addEventListener('online', () => setTimeout(record, 0)); // after the page's own
    });
    // A slow restaurant Wi-Fi: 400 ms each way, 200 KB/s.
    const slow = { offline: false, latency: 400, downloadThroughput: 200 * 1024,
                   uploadThroughput: 200 * 1024 };
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.emulateNetworkConditions', slow);
    await page.reload();
    await expectLink(page, 'registered');
    await cdp.send('Network.emulateNetworkConditions',
                   { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await expectLink(page, 'offline');
    await cdp.send('Network.emulateNetworkConditions', slow);
    await expectLink(page, 'registered');
    const badges = await page.evaluate(() => window.badges);
    assert.ok(badges.includes('online: a ligar ao servidor'), badges.join(' | '));
    assert.ok(badges.includes('offline: sem rede'), badges.join(' | '));
    assert.deepEqual(badges.filter((b) => b === 'online: sem rede'), [], badges.join(' | '));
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

const bannerTexts = (page) => page.$$eval('#banner .banner-text', (l) => l.map((e) => e.textContent));

// Waits until the unseen messages on the first screen are these, newest first.
const expectBanners = (page, texts) => waitFor(async () => {
  const shown = await bannerTexts(page);
  return JSON.stringify(shown) === JSON.stringify(texts) && shown;
}, { what: `the banners ${JSON.stringify(texts)}` });

test('every message of the bar stays on the first screen until its own "Visto"', async () => {
  const { page, context, close } = await openBrowser();
  try {
    await pairPhone(page, server, 26);
    // A message sent while the phone was away is shown when it is back.
    await context.setOffline(true);
    await expectLink(page, 'offline');
    await server.pushMessage('Mesa 5: sem gelo');
    await context.setOffline(false);
    await expectLink(page, 'registered');
    await expectBanners(page, ['Mesa 5: sem gelo']);
    await page.click('#banner .seen');
    await page.waitForSelector('#banner', { state: 'hidden' });

    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await server.pushMessage('Mesa 3: falta o pão');
    await expectBanners(page, ['Mesa 3: falta o pão']);
    await server.pushMessage('Mesa 9: cliente pede a conta');
    await expectBanners(page, ['Mesa 9: cliente pede a conta', 'Mesa 3: falta o pão']);
    for (const banner of await page.$$('#banner .banner')) {
      const b = await banner.boundingBox();
      assert.ok(b.y >= 0 && b.y + b.height <= PHONE.height, 'on the screen, scrolled or not');
    }
    await screenshotScreen(page, 'message-banners');

    // Each goes with its own "Visto", the older one first here; one not yet seen stays
    // through a reload.
    await page.click('#banner .banner:has-text("Mesa 3") .seen');
    await expectBanners(page, ['Mesa 9: cliente pede a conta']);
    await page.reload();
    await expectLink(page, 'registered');
    await expectBanners(page, ['Mesa 9: cliente pede a conta']);
    await page.click('#banner .banner:has-text("Mesa 9") .seen');
    await page.waitForSelector('#banner', { state: 'hidden' });
    assert.deepEqual(await page.$$eval('#messages li .text', (l) => l.map((e) => e.textContent)),
                     ['Mesa 9: cliente pede a conta', 'Mesa 3: falta o pão', 'Mesa 5: sem gelo']);
  } finally {
    await close();
  }
});

test('held sideways (640 × 360) the first result, "Rever pedido" and "Enviar" are in reach',
     async () => {
  const { page, close } = await openBrowser({ viewport: LANDSCAPE });
  try {
    await pairPhone(page, server, 28);
    await page.fill('#table', '12');
    await page.fill('#search', '1');
    await page.waitForSelector('#results li');
    const top = await box(page, '.top');
    const first = await box(page, '#results li:first-child');
    const review = await box(page, '#review');
    assert.ok(first.top >= top.bottom && first.bottom <= review.top,
              `the first result ${JSON.stringify(first)} between the top bar ending at ` +
              `${top.bottom} and "Rever pedido" at ${review.top}`);
    assert.ok(review.bottom <= LANDSCAPE.height, '"Rever pedido" on the screen');
    // Not yet usable, and still solid: what scrolls under it does not show through.
    assert.equal(await page.isDisabled('#review'), true);
    const look = await page.$eval('#review', (e) => {
      const style = getComputedStyle(e);
      return { opacity: style.opacity, background: style.backgroundColor };
    });
    assert.equal(look.opacity, '1');
    assert.match(look.background, /^rgb\(/, 'an opaque background');
    await screenshotScreen(page, 'landscape-first-result');

    for (const plu of [1, 2, 15]) await addFromSearch(page, String(plu), plu);
    await page.click('#review');
    await page.waitForSelector('#review-panel', { state: 'visible' });
    const send = await box(page, '#send');
    assert.ok(send.top >= top.bottom && send.bottom <= LANDSCAPE.height,
              `"Enviar" on the screen: ${JSON.stringify(send)}`);
    const lines = await page.$$eval('#review-items li', (l) => l.map((e) => {
      const r = e.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    }));
    assert.equal(lines.length, 3);
    for (const line of lines) {
      assert.ok(line.top >= top.bottom && line.bottom <= send.top,
                `each line above "Enviar": ${JSON.stringify(line)}`);
    }
    await screenshotScreen(page, 'landscape-review');
  } finally {
    await close();
  }
});
