// What a waiter does on the page, and what the tests read back from it.
import assert from 'node:assert/strict';

// What the badge reads in each state; the times move.
const LINK_LABELS = {
  connecting: /^a ligar ao servidor$/,
  registered: /^registado na base$/,
  connected: /^ligado ao servidor$/,
  'base-silent': /^base sem resposta há \d+ (s|min)$/,
  'off-air': /^base fora do ar há \d+ (s|min)$/,
  unreachable: /^servidor inacessível$/,
  offline: /^sem rede$/,
  revoked: /^telefone revogado$/,
  replaced: /^aberto noutro separador$/,
};

export async function expectLink(page, state) {
  await page.waitForSelector(`#link[data-state="${state}"]`, { state: 'visible' });
  assert.match(await page.textContent('#link'), LINK_LABELS[state]);
}

// Opens the pairing link and waits until the phone is registered with the server and has
// the house menu (the real server has one only once the bar uploads it).
export async function pairPhone(page, server, terminal) {
  await page.goto(await server.pairingLink(terminal));
  await expectLink(page, 'registered');
  await server.uploadHouseMenu();
  await page.waitForFunction(() => document.getElementById('menu-size').textContent !== 'Sem menu');
}

// Searches the menu and taps the result for the PLU.
export async function addFromSearch(page, query, plu) {
  await page.fill('#search', query);
  await page.click(`#results button[data-plu="${plu}"]`);
  await page.waitForSelector(`#items li[data-plu="${plu}"]`);
}

export function quantity(page, plu) {
  return page.textContent(`#items li[data-plu="${plu}"] .qty`);
}

export async function tapStep(page, plu, label) {
  await page.click(`#items li[data-plu="${plu}"] button[aria-label="${label}"]`);
}

export async function reviewAndSend(page) {
  await page.click('#review');
  await page.waitForSelector('#review-panel', { state: 'visible' });
  await page.click('#send');
  await page.waitForSelector('#draft', { state: 'visible' });
}

// Takes a whole order: table, one item by name, one by PLU number, then sends it.
export async function takeOrder(page, { table, byName, byNumber }) {
  await page.fill('#table', String(table));
  await addFromSearch(page, byName.query, byName.plu);
  await addFromSearch(page, String(byNumber), byNumber);
  await reviewAndSend(page);
}

export function orderStatuses(page) {
  return page.$$eval('#orders li .status', (all) => all.map((s) => s.textContent));
}

export function pendingIds(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('mesnet-web.orders') || '[]')
    .filter((o) => !o.ackedAt).map((o) => o.id));
}

// Where each order is, newest first: sending, queued (stored by the server), acked, refused.
export function orderStates(page) {
  return page.$$eval('#orders li .status', (all) => all.map((s) => s.dataset.state));
}
