// Boards by station against the real server with a stations file: the bar's and the
// kitchen's screens each show their part of an order, with the other stations named; an
// unclaimed PLU goes to the default station; the kitchen serving its part leaves the bar's;
// the status page's speed of service counts it; a station the file does not name is refused
// without unpairing the screen; PLU ranges in the address still work.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';
import { boardLink, cards, sendOrders } from './support/board.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { waitFor } from './support/wait.mjs';

const TABLET = { width: 1280, height: 800 };
const STATIONS = '# the house\nbar = 1-99\ncozinha = 100-199\ndefault = cozinha\n';

const openCards = (page) => cards(page).then((all) => all.map(({ table, items }) => ({ table, items })));
const others = (page) => page.$$eval('#cards .order', (all) =>
  all.map((card) => card.querySelector('.others')?.textContent || ''));

async function pairedScreen(server, query) {
  const screen = await openBrowser({ viewport: TABLET });
  await screen.page.goto(await boardLink(server, query));
  await screen.page.waitForSelector('#board:not([hidden])');
  return screen;
}

describe('boards by station', { skip: !REAL_SERVER && 'stations need the real server' }, () => {
  let server;
  let bar;
  let kitchen;
  before(async () => {
    if (!REAL_SERVER) return;
    server = await startServer({ stations: STATIONS });
    await server.storeEntries([{ plu: 1, name: 'CERVEJA' }, { plu: 2, name: 'ÁGUA COM GÁS' },
                               { plu: 150, name: 'BIFANA' }]);
    bar = await pairedScreen(server, '?station=bar');
    kitchen = await pairedScreen(server, '?station=cozinha');
  });
  after(async () => {
    await bar?.close();
    await kitchen?.close();
    await server?.stop();
  });

  test('each station shows its part of each order, and names the others', async () => {
    assert.equal(await bar.page.textContent('#filter'), 'bar');
    await sendOrders(server, [{ terminal: 30, table: 12, items: ['1x2', '150', '900'] },
                              { terminal: 30, table: 13, items: ['2'] }]);
    await waitFor(async () => (await cards(bar.page)).length === 2, { what: 'the bar\'s two cards' });
    await waitFor(async () => (await cards(kitchen.page)).length === 1,
                  { what: 'the kitchen\'s card' });
    assert.deepEqual(await openCards(bar.page), [
      { table: 'Mesa 12', items: ['2 × CERVEJA'] },
      { table: 'Mesa 13', items: ['1 × ÁGUA COM GÁS'] }]);
    assert.deepEqual(await others(bar.page), ['também: cozinha', '']);
    // PLU 900 is no station's: it goes to the default, the kitchen.
    assert.deepEqual(await openCards(kitchen.page), [
      { table: 'Mesa 12', items: ['1 × BIFANA', '1 × PLU 900'] }]);
    assert.deepEqual(await others(kitchen.page), ['também: bar']);
    assert.deepEqual(await kitchen.page.$$eval('#totals li', (all) => all.map((li) => li.textContent)),
                     ['1 × BIFANA', '1 × PLU 900']);
  });

  test('the kitchen serving its part leaves the bar\'s part on the bar\'s screen', async () => {
    await kitchen.page.click('#cards .order:first-child');
    await waitFor(async () => (await kitchen.page.$$('#cards .order')).length === 0,
                  { what: 'the kitchen\'s card served' });
    await kitchen.page.reload();
    await kitchen.page.waitForSelector('#board:not([hidden])');
    await waitFor(async () => (await kitchen.page.textContent('#count')) === '0',
                  { what: 'the kitchen\'s board after a reload' });
    assert.equal((await cards(bar.page)).length, 2, 'the bar\'s part stays');
    // The status page counts the kitchen's part served, the bar's two not yet.
    const response = await fetch(`${server.url}/status`, { headers: {
      Authorization: `Basic ${Buffer.from(`gerente:${server.managerSecret}`).toString('base64')}` } });
    const html = await response.text();
    assert.match(html, /<tr><td>bar<\/td><td>2<\/td><td>-<\/td><td>-<\/td><td>-<\/td><td>-<\/td><td><svg /);
    assert.match(html, /<tr><td>cozinha<\/td><td>1<\/td><td>-<\/td><td>-<\/td><td>\d+:\d\d<\/td>/);
    // The kitchen's recall lists the kitchen's part of the order alone.
    await kitchen.page.click('#recall');
    const listed = () => kitchen.page.$$eval('#recall-panel li button',
                                             (all) => all.map((b) => b.textContent));
    await waitFor(async () => (await listed()).length === 1, { what: 'the kitchen\'s recall' });
    assert.match((await listed())[0],
                 /^Mesa 12 · Terminal 30 · servido às \d{1,2}:\d\d: 1 × BIFANA, 1 × PLU 900$/);
    await kitchen.page.keyboard.press('Escape');
    await kitchen.page.waitForSelector('#recall-panel:not([open])', { state: 'attached' });
  });

  test('a station the file does not name is refused, and the screen stays paired', async () => {
    const { page } = kitchen;
    const pairing = await page.evaluate(() => localStorage.getItem('mesnet-board-screen'));
    await page.goto(`${server.url}/board?station=grelha`);
    await page.waitForSelector('#bad-filter:not([hidden])');
    assert.match(await page.textContent('#filter-error'), /«grelha» não está no ficheiro de postos/);
    assert.equal(await page.isVisible('#board'), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('mesnet-board-screen')), pairing);
    // A PLU range in the address still works beside the stations, on the same pairing.
    await page.goto(`${server.url}/board?plu=150-199`);
    await waitFor(async () => (await openCards(page)).length === 1, { what: 'the range\'s card' });
    assert.deepEqual(await openCards(page), [{ table: 'Mesa 12', items: ['1 × BIFANA'] }]);
  });
});
