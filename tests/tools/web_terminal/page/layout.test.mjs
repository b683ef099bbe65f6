// The page on a small phone (360 × 640): nothing wider than the screen, every button inside
// it and large enough for a thumb. Leaves a full-page screenshot for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { openBrowser, PHONE } from './support/browser.mjs';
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
  await page.click('#banner-seen'); // the banner, once seen, leaves the screen to the order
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
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= PHONE.width,
            `${view}: no horizontal scrolling`);
  const buttons = await page.$$eval('button', (all) => all
    .filter((b) => b.offsetParent !== null)
    .map((b) => {
      const r = b.getBoundingClientRect();
      return { text: b.textContent, left: r.left, right: r.right, width: r.width,
               height: r.height };
    }));
  for (const b of buttons) {
    assert.ok(b.left >= 0 && b.right <= PHONE.width, `${view}: "${b.text}" inside the screen`);
    assert.ok(b.width >= MIN_TOUCH_PX && b.height >= MIN_TOUCH_PX,
              `${view}: "${b.text}" large enough`);
  }
  return buttons.length;
}

async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`), fullPage: true });
}

test('at 360 × 640 nothing is clipped and every button is a thumb\'s size', async () => {
  const { page } = browser;
  await fillThePage(page);
  await screenshot(page, 'phone-360x640');
  assert.ok(await expectFitsThePhone(page, 'taking an order') >= 6, 'the buttons are shown');

  await page.click('#review');
  await page.waitForSelector('#review-panel', { state: 'visible' });
  await screenshot(page, 'phone-360x640-review');
  assert.equal(await expectFitsThePhone(page, 'review'), 2);

  await page.evaluate(() => localStorage.clear());
  await page.goto(server.url);
  await page.waitForSelector('#unpaired', { state: 'visible' });
  await screenshot(page, 'phone-360x640-unpaired');
  await expectFitsThePhone(page, 'unpaired');
});
