// What the server pushes: messages from the bar, an automatic download of the menu, and the
// state of the link, which the page always shows.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { expectLink, pairPhone } from './support/terminal_page.mjs';

let server;
let browser;
before(async () => {
  server = await startServer();
  browser = await openBrowser();
  // Records vibrations (a desktop Chromium has no vibrator to ask) and every link state shown,
  // so a state that lasts only a moment is still seen.
  await browser.page.addInitScript(() => {
    window.vibrations = 0;
    navigator.vibrate = () => ++window.vibrations > 0;
    window.linkStates = [];
    window.menuSizes = [];
    window.downloadShown = false;
    window.downloadTexts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const link = document.getElementById('link');
      new MutationObserver(() => window.linkStates.push(link.dataset.state))
        .observe(link, { attributes: true, attributeFilter: ['data-state'] });
      const size = document.getElementById('menu-size');
      new MutationObserver(() => window.menuSizes.push(size.textContent))
        .observe(size, { childList: true, characterData: true, subtree: true });
      const download = document.getElementById('download');
      new MutationObserver(() => { window.downloadShown ||= !download.hidden; })
        .observe(download, { attributes: true });
      const text = document.getElementById('download-text');
      new MutationObserver(() => window.downloadTexts.push(text.textContent))
        .observe(text, { childList: true, characterData: true, subtree: true });
    });
  });
  await pairPhone(browser.page, server, 5);
});
after(async () => {
  await browser.close();
  await server.stop();
});

const messageTexts = (page) => page.$$eval('#messages .text', (l) => l.map((e) => e.textContent));

test('messages from the bar appear at once, newest first, and stay listed', async () => {
  const { page } = browser;
  await server.pushMessage('Mesa 4 quer a conta');
  await page.waitForSelector('#messages li');
  await server.pushMessage('Acabou o prego');
  await page.waitForFunction(() => document.querySelectorAll('#messages li').length === 2);
  assert.deepEqual(await messageTexts(page), ['Acabou o prego', 'Mesa 4 quer a conta']);
  assert.equal(await page.evaluate(() => window.vibrations), 2);
  assert.match(await page.textContent('#messages li .at'), /^\d\d:\d\d$/);

  // The server repeats its latest messages on every welcome; they are not doubled.
  await page.reload();
  await expectLink(page, 'registered');
  assert.deepEqual(await messageTexts(page), ['Acabou o prego', 'Mesa 4 quer a conta']);
  assert.equal(await page.evaluate(() => window.vibrations), 0, 'old messages do not vibrate');
});

test('an automatic download clears the menu, shows progress, then the new menu', async () => {
  const { page } = browser;
  await page.fill('#search', 'bifana');
  await page.waitForSelector('#results button[data-plu="42"]');

  // The real base sends the menu again at once after the clear: the states it passes
  // through are read from what the page recorded.
  await page.evaluate(() => {
    window.menuSizes = []; window.downloadShown = false; window.downloadTexts = [];
  });
  if (REAL_SERVER) { // a hundred more names in the menu's range: the download comes in 3 parts
    const entries = Array.from({ length: 100 }, (_, i) => ({ plu: 100 + i, name: `ARTIGO ${i}` }));
    await server.storeEntries(entries);
  }
  await server.clearMenu();
  await page.waitForFunction(() => window.menuSizes.includes('Sem menu') && window.downloadShown);
  if (REAL_SERVER) { // the parts come faster than a person reads: what the page showed is recorded
    await page.waitForFunction(() => window.downloadTexts.some((t) => t.endsWith('2 de 3')));
    assert.ok((await page.evaluate(() => window.downloadTexts)).some((t) => t.endsWith('1 de 3')));
  } else {
    assert.equal(await page.isVisible('#results button[data-plu="42"]'), false, 'menu cleared');
    await server.downloadProgress(1, 3);
    await page.waitForSelector('#download-text:has-text("1 de 3")');
    await server.downloadProgress(2, 3);
    await page.waitForSelector('#download-text:has-text("2 de 3")');
    assert.deepEqual(await page.$eval('#download-progress', (bar) => [bar.value, bar.max]),
                     [2, 3]);
  }

  await server.sendMenu({ first: 43, last: 44, entries: [{ plu: 43, name: 'BIFANA DUPLA' },
                                                          { plu: 44, name: 'TOSTA MISTA' }] });
  await page.waitForSelector('#download', { state: 'hidden' });
  await page.waitForSelector('#menu-size:has-text("Menu com 2 artigos")');
  await page.waitForSelector('#results button[data-plu="43"]');
  assert.equal(await page.isVisible('#results button[data-plu="42"]'), false, 'old entry gone');
});

test('the link state is always shown', async () => {
  const { page } = browser;
  await server.setLink('off-air');
  await expectLink(page, 'off-air');
  if (!REAL_SERVER) { // a real base that is not heard from leaves the server "off-air"
    await server.setLink('connecting'); // after "registered": the base stopped answering
    await expectLink(page, 'base-silent');
  }
  await server.setLink('registered');
  await expectLink(page, 'registered');

  // The server drops the socket: the page says so, reconnects by itself and says hello again.
  await page.evaluate(() => { window.linkStates = []; });
  await server.dropSockets();
  await page.waitForFunction(() => window.linkStates.at(-1) === 'registered');
  const states = await page.evaluate(() => window.linkStates);
  // A restarted real server may have registered before the page says hello.
  assert.deepEqual(states.filter((s) => !REAL_SERVER || s !== 'connected'),
                   REAL_SERVER ? ['unreachable', 'registered'] : ['unreachable', 'connected', 'registered']);
});

test('a server that stops answering is noticed and left for a new connection', async () => {
  const { page } = browser;
  await page.evaluate(() => { window.linkStates = []; });
  server.pause(); // the socket stays open, nothing comes back
  try {
    await page.waitForFunction(() => window.linkStates.includes('unreachable'), null,
                               { timeout: 30000 });
  } finally {
    server.resume();
  }
  await page.waitForFunction(() => window.linkStates.at(-1) === 'registered', null,
                             { timeout: 30000 });
});
