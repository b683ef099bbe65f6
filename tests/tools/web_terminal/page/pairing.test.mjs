// Pairing: an unpaired phone shows only how to pair; a pairing link pairs it once, leaves the
// address bar clean and keeps the phone paired across reloads; a used code pairs nobody; a
// phone paired under the earlier contract is asked, in Portuguese, to pair again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { expectLink, pairPhone } from './support/terminal_page.mjs';

let server;
before(async () => { server = await startServer(); });
after(() => server.stop());

test('an unpaired phone shows only how to pair', async () => {
  const { page, close } = await openBrowser();
  try {
    await page.goto(server.url);
    await page.waitForSelector('#unpaired', { state: 'visible' });
    assert.match(await page.textContent('#unpaired h1'), /Este telefone não está emparelhado/);
    assert.equal(await page.isVisible('#app'), false);
    assert.equal(await page.isVisible('#link'), false);
  } finally {
    await close();
  }
});

test('a pairing link pairs the phone, which stays paired after a reload', async () => {
  const { page, close } = await openBrowser();
  try {
    await pairPhone(page, server, 7);
    assert.equal(new URL(page.url()).hash, '', 'the code leaves the address bar');
    assert.equal(await page.textContent('#terminal-name'), 'Terminal 7');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('mesnet-web.credentials')));
    assert.equal(stored.terminal, 7);
    assert.ok(stored.phone && stored.secret);

    // The reload says hello with the stored secret; the server checks its proof.
    await page.reload();
    await expectLink(page, 'registered');
    assert.equal(await page.isVisible('#unpaired'), false);
  } finally {
    await close();
  }
});

test('a code already used pairs no second phone', async () => {
  const link = await server.pairingLink(8);
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    await first.page.goto(link);
    await expectLink(first.page, 'registered');
    await second.page.goto(link);
    await second.page.waitForSelector('#pair-error', { state: 'visible' });
    assert.match(await second.page.textContent('#pair-error'), /não foi aceite/);
    assert.equal(await second.page.isVisible('#app'), false);
    assert.equal(new URL(second.page.url()).hash, '');
  } finally {
    await first.close();
    await second.close();
  }
});

test('a revoked phone is told so, and a new pairing brings it back', async () => {
  const { page, close } = await openBrowser();
  try {
    await pairPhone(page, server, 11);
    await server.revoke(11);
    await page.waitForSelector('#refused', { state: 'visible' });
    assert.match(await page.textContent('#refused'), /revogou este telefone/);
    await expectLink(page, 'revoked');

    await pairPhone(page, server, 11);
    await page.waitForSelector('#refused', { state: 'hidden' });
  } finally {
    await close();
  }
});

test('a phone paired under the earlier contract is asked to pair again, and can',
     { skip: REAL_SERVER && 'the real server\'s upgrade is tested in tst_web_terminal' }, async () => {
  const { page, close } = await openBrowser();
  try {
    await pairPhone(page, server, 12);
    await server.pairedUnderTheEarlierContract(12);
    await page.reload();
    await expectLink(page, 'revoked');
    assert.match(await page.textContent('#refused'),
                 /emparelhado à maneira antiga.*emparelhado de novo.*novo código de emparelhamento/s);
    await pairPhone(page, server, 12);
    await page.waitForSelector('#refused', { state: 'hidden' });
  } finally {
    await close();
  }
});
