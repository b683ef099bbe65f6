// The page on a small phone (360 × 640, and 320 wide), and held sideways (640 × 360): nothing
// wider than the screen, every button inside it and large enough for a thumb, an item's
// "(PLU 15)" never split over two lines. Leaves full-page screenshots for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { LANDSCAPE, openBrowser, PHONE } from './support/browser.mjs';
import { startServer } from './support/server_under_test.mjs';
import { addFromSearch, pairPhone, takeOrder } from './support/terminal_page.mjs';

const ARTIFACTS = process.env.WEB_ARTIFACTS ||
                  resolve(fileURLToPath(new URL('.', import.meta.url)), 'artifacts');
const MIN_TOUCH_PX = 48;

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await openBrowser({ viewport: PHONE });
});
after(async () => {
  await browser.close();
  await server.stop();
});

// Everything a waiter sees at once: a sent order, messages, an order half taken with a long
// name, the search results.
async function fillThePage(page) {
  await pairPhone(page, server, 1234);
  await takeOrder(page, { table: 9999, byName: { query: 'prego', plu: 15 }, byNumber: 1 });
  await page.waitForSelector('#orders .status[data-state="acked"]');
  await server.pushMessage('Mesa 12: sem cebola no prego, por favor, e a conta no fim');
  await page.waitForSelector('#messages li');
  await page.click('#banner .seen'); // the banner, once seen, leaves the screen to the order
  await server.sendMenu({ first: 1, last: 3085, entries: [
    { plu: 1, name: 'CERVEJA' }, { plu: 3085, name: 'ÁGUA COM GÁS 1L' },
    { plu: 2, name: 'SUMO LARANJA NAT' }] });
  await page.fill('#table', '12');
  await addFromSearch(page, '3085', 3085);
  for (let i = 0; i < 3; i += 1) {
    await page.click('#items li[data-plu="3085"] button[aria-label="mais"]');
  }
  await page.waitForSelector('#items li[data-plu="3085"] .qty:has-text("4")');
  await page.fill('#search', 'a');
  await page.waitForSelector('#results li');
}

// Nothing wider than the screen; every visible button inside it and a thumb's size.
async function expectFitsThePhone(page, view) {
  const { width } = page.viewportSize();
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width,
            `${view}: no horizontal scrolling`);
  const buttons = await page.$$eval('button', (all) => all
    .filter((b) => b.offsetParent !== null)
    .map((b) => {
      const r = b.getBoundingClientRect();
      return { text: b.textContent, left: r.left, right: r.right, width: r.width,
               height: r.height };
    }));
  for (const b of buttons) {
    assert.ok(b.left >= 0 && b.right <= width, `${view}: "${b.text}" inside the screen`);
    assert.ok(b.width >= MIN_TOUCH_PX && b.height >= MIN_TOUCH_PX,
              `${view}: "${b.text}" large enough`);
  }
  return buttons.length;
}

async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`), fullPage: true });
}

// Each "(PLU N)" of the order's items on one line, wherever the name breaks.
async function expectPluReferencesWhole(page, view) {
  const lines = await page.$$eval('.plu-ref', (all) => all
    .filter((e) => e.offsetParent !== null)
    .map((e) => ({ text: e.textContent, lines: e.getClientRects().length })));
  assert.ok(lines.length >= 2, `${view}: the items show their PLU`);
  for (const l of lines) assert.equal(l.lines, 1, `${view}: "${l.text}" on one line`);
}

test('at 360 × 640 nothing is clipped and every button is a thumb\'s size', async () => {
  const { page } = browser;
  await fillThePage(page);
  await screenshot(page, 'phone-360x640');
  assert.ok(await expectFitsThePhone(page, 'taking an order') >= 6, 'the buttons are shown');
  await page.fill('#search', '15');
  await page.click('#results button[data-plu="15"]'); // "PREGO NO PÃO (PLU 15)"
  await expectPluReferencesWhole(page, 'taking an order at 360 px');
  await page.setViewportSize({ width: 320, height: 640 });
  await expectPluReferencesWhole(page, 'taking an order at 320 px');
  await expectFitsThePhone(page, 'taking an order at 320 px');
  await page.setViewportSize(LANDSCAPE);
  await page.fill('#search', 'a');
  await screenshot(page, 'phone-640x360');
  await expectFitsThePhone(page, 'taking an order sideways');
  await page.fill('#search', '');
  await page.setViewportSize(PHONE);

  await page.click('#review');
  await page.waitForSelector('#review-panel', { state: 'visible' });
  await screenshot(page, 'phone-360x640-review');
  assert.equal(await expectFitsThePhone(page, 'review'), 2);
  await expectPluReferencesWhole(page, 'review');
  await page.setViewportSize(LANDSCAPE);
  await screenshot(page, 'phone-640x360-review');
  assert.equal(await expectFitsThePhone(page, 'review sideways'), 2);
  await page.setViewportSize(PHONE);

  await page.evaluate(() => localStorage.clear());
  await page.goto(server.url);
  await page.waitForSelector('#unpaired', { state: 'visible' });
  await screenshot(page, 'phone-360x640-unpaired');
  await expectFitsThePhone(page, 'unpaired');
});
