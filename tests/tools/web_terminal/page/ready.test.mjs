// "Pronto" back to the waiter, against the real server with a stations file: the kitchen's
// board marks its part of a phone's order ready and the phone shows "Mesa 12: cozinha —
// pronto" once, with a vibration, until "Visto"; a part made ready while the phone has no
// network and the server is killed and started again shows when the phone is back, once,
// and a reload shows it still, until "Visto"; a notice seen never shows again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';
import { boardLink, cards } from './support/board.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { expectLink, pairPhone, takeOrder } from './support/terminal_page.mjs';
import { waitFor } from './support/wait.mjs';

const STATIONS = 'bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n';
const KITCHEN_PLU = 150;

let server;
let phone;
let kitchen;
before(async () => {
  if (!REAL_SERVER) return;
  server = await startServer({ stations: STATIONS });
  phone = await openBrowser();
  // Every vibration the page asks for, counted.
  await phone.context.addInitScript(() => {
    window.vibrations = Number(sessionStorage.getItem('vibrations') || 0);
    navigator.vibrate = () => {
      window.vibrations += 1;
      sessionStorage.setItem('vibrations', String(window.vibrations));
      return true;
    };
  });
  kitchen = await openBrowser({ viewport: { width: 1280, height: 800 } });
});
after(async () => {
  await phone?.close();
  await kitchen?.close();
  await server?.stop();
});

const banners = (page) => page.$$eval('#ready .banner .banner-text', (all) =>
  all.map((b) => b.textContent));
const vibrations = (page) => page.evaluate(() => window.vibrations);

// The kitchen taps "pronto" on the card of the table and sees it taken.
async function kitchenReady(table) {
  const card = `#cards .order[data-table="${table}"]`;
  await kitchen.page.click(`${card} button.ready`);
  await kitchen.page.waitForSelector(`${card} button.ready[aria-pressed="true"]`);
}

test('the kitchen\'s "pronto" reaches the phone once, across no network and a killed server',
     { skip: !REAL_SERVER && 'ready notices need the real server' }, async () => {
  const { page, context } = phone;
  await pairPhone(page, server, 7);
  await takeOrder(page, { table: 12, byName: { query: 'cerv', plu: 1 }, byNumber: KITCHEN_PLU });
  await takeOrder(page, { table: 13, byName: { query: 'cerv', plu: 1 }, byNumber: KITCHEN_PLU });
  await kitchen.page.goto(await boardLink(server, '?station=cozinha'));
  await waitFor(async () => (await cards(kitchen.page)).length === 2,
                { what: 'both orders on the kitchen\'s board' });

  await kitchenReady(12);
  await page.waitForSelector('#ready .banner');
  assert.deepEqual(await banners(page), ['Mesa 12: cozinha — pronto']);
  assert.equal(await vibrations(page), 1);
  await page.click('#ready .banner button.seen');
  await page.waitForSelector('#ready', { state: 'hidden' });

  // Made ready while the phone has no network, and the server dies before it is back.
  await context.setOffline(true);
  await expectLink(page, 'offline');
  await kitchenReady(13);
  await server.restart();
  await context.setOffline(false);
  await page.waitForSelector('#ready .banner');
  assert.deepEqual(await banners(page), ['Mesa 13: cozinha — pronto'], 'the seen one stays seen');
  assert.equal(await vibrations(page), 2);

  // Still shown after a reload, not again: once, until "Visto".
  await page.reload();
  await expectLink(page, 'registered');
  await page.waitForSelector('#ready .banner');
  assert.deepEqual(await banners(page), ['Mesa 13: cozinha — pronto']);
  assert.equal(await vibrations(page), 2);
  await page.click('#ready .banner button.seen');
  await page.waitForSelector('#ready', { state: 'hidden' });
  await page.reload();
  await expectLink(page, 'registered');
  assert.deepEqual(await banners(page), []);
  assert.equal(await vibrations(page), 2);
  // The kitchen's screen still shows both parts ready, after the server's restart.
  await kitchen.page.reload();
  await waitFor(async () => (await kitchen.page.$$('#cards button.ready[aria-pressed="true"]'))
    .length === 2, { what: 'both parts shown ready' });
});
