// Every refusal the waiter can meet is said in Portuguese, with what to do: a used pairing
// code (on an unpaired phone and on a paired one), a phone revoked while connected and while
// away, another tab taking over, an order refused. The server's English reason never shows:
// the page keeps it out of sight. Each screen leaves a screenshot both ways.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { screenshotScreen } from './support/artifacts.mjs';
import { openBrowser } from './support/browser.mjs';
import { startServer } from './support/server_under_test.mjs';
import { expectLink, pairPhone, takeOrder } from './support/terminal_page.mjs';
import { waitFor } from './support/wait.mjs';

let server;
before(async () => { server = await startServer(); });
after(() => server.stop());

// The reasons of every refusal the server sends to the page, as they arrive.
function serverReasons(page) {
  const reasons = [];
  page.on('websocket', (socket) => socket.on('framereceived', ({ payload }) => {
    try {
      const m = JSON.parse(String(payload));
      if (m.type === 'error' && m.reason) reasons.push(m.reason);
    } catch { /* not a message of the page's protocol */ }
  }));
  return reasons;
}

// Words of the server's reasons that Portuguese never uses.
const ENGLISH = /\b(the|this|that|was|is|not|unknown|already|used|pairing|code|phone|revoked|replaced|order|another|again|expired|connected)\b/i;

// The screen as the waiter reads it has none of the server's reasons and no English word.
async function expectPortugueseOnly(page, reasons, name) {
  await waitFor(() => reasons.length > 0, { what: `${name}: the server's refusal` });
  const shown = await page.evaluate(() => document.body.innerText);
  for (const reason of reasons) {
    assert.ok(!shown.includes(reason), `${name}: the server's "${reason}" is not shown`);
  }
  assert.doesNotMatch(shown, ENGLISH, `${name}: no English on the screen`);
  await screenshotScreen(page, name);
  reasons.length = 0;
}

test('a used pairing code and a revoked phone are refused in Portuguese only', async () => {
  const link = await server.pairingLink(31);
  const paired = await openBrowser();
  const other = await openBrowser();
  try {
    const reasons = serverReasons(paired.page);
    const otherReasons = serverReasons(other.page);
    await paired.page.goto(link);
    await expectLink(paired.page, 'registered');

    // The code again, on a phone never paired: it says what to do; the reason is kept.
    await other.page.goto(link);
    await other.page.waitForSelector('#pair-error', { state: 'visible' });
    assert.match(await other.page.textContent('#pair-error .refusal-text'),
                 /não existe ou já foi usado\. Peça um novo código ao gerente\./);
    await waitFor(() => otherReasons.length > 0, { what: 'the refusal of the used code' });
    const [reason] = otherReasons;
    await expectPortugueseOnly(other.page, otherReasons, 'refused-pairing-code');
    assert.equal(await other.page.getAttribute('#pair-error', 'data-reason'), reason);

    // The same code on the phone it paired: refused, and the phone stays paired.
    await paired.page.goto(link);
    await paired.page.waitForSelector('#refused', { state: 'visible' });
    assert.match(await paired.page.textContent('#refused'), /não foi aceite/);
    await expectLink(paired.page, 'registered');
    await expectPortugueseOnly(paired.page, reasons, 'refused-pairing-code-paired');

    await server.revoke(31); // while connected
    await expectLink(paired.page, 'revoked');
    assert.match(await paired.page.textContent('#refused'), /revogou este telefone/);
    await expectPortugueseOnly(paired.page, reasons, 'refused-revoked');

    await paired.page.reload(); // the next hello: the server no longer knows the phone
    await expectLink(paired.page, 'revoked');
    assert.match(await paired.page.textContent('#refused'), /já não conhece este telefone/);
    await expectPortugueseOnly(paired.page, reasons, 'refused-not-paired');
  } finally {
    await paired.close();
    await other.close();
  }
});

test('another tab and a refused order are told in Portuguese only', async () => {
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    // An order of terminal 32, whose id terminal 33 then sends as its own.
    await pairPhone(first.page, server, 32);
    await takeOrder(first.page, { table: 4, byName: { query: 'cerveja', plu: 1 }, byNumber: 2 });
    await first.page.waitForSelector('#orders .status[data-state="acked"]');
    const taken = await first.page.evaluate(() => localStorage.getItem('mesnet-web.orders'));
    const unsent = JSON.stringify(JSON.parse(taken).map(({ id, table, items, createdAt }) =>
      ({ id, table, items, createdAt })));

    const reasons = serverReasons(second.page);
    await pairPhone(second.page, server, 33);
    await second.page.evaluate((orders) => localStorage.setItem('mesnet-web.orders', orders),
                               unsent);
    await second.page.reload();
    await second.page.waitForSelector('#orders .status[data-state="refused"]');
    assert.match(await second.page.textContent('#orders .status'),
                 /^recusado: Outro terminal já usou o número deste pedido\.$/);
    await expectPortugueseOnly(second.page, reasons, 'refused-order');

    // A second tab of terminal 33 takes the connection: the first one says so in its badge.
    const tab = await second.context.newPage();
    await tab.goto(server.url);
    await expectLink(tab, 'registered');
    await expectLink(second.page, 'replaced');
    await expectPortugueseOnly(second.page, reasons, 'refused-other-tab');
    await tab.close();
  } finally {
    await first.close();
    await second.close();
  }
});
