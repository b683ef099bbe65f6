// The page over HTTPS, against the real server only: a server with a throwaway certificate
// made by openssl at run time, a phone that opens its https:// pairing link, pairs, opens its
// WebSocket at wss:// and orders; the bar takes the order once. The browser is told to accept
// the certificate, as a phone that trusts the restaurant's does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';
import { REAL_SERVER, startServer } from './support/server_under_test.mjs';
import { pairPhone, takeOrder } from './support/terminal_page.mjs';
import { waitFor } from './support/wait.mjs';

let server;
let folder;
before(async () => {
  if (!REAL_SERVER) return;
  folder = mkdtempSync(join(tmpdir(), 'web-terminal-tls-'));
  const tls = { certificate: join(folder, 'server.crt'), key: join(folder, 'server.key') };
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
                           '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
                           '-addext', 'subjectAltName=IP:127.0.0.1',
                           '-keyout', tls.key, '-out', tls.certificate], { stdio: 'ignore' });
  chmodSync(tls.key, 0o600);
  server = await startServer({ tls });
});
after(async () => {
  await server?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('a phone pairs and orders over https and wss', { skip: !REAL_SERVER && 'real server only' },
     async () => {
       const { page, close } = await openBrowser({ args: ['--ignore-certificate-errors'] });
       try {
         await pairPhone(page, server, 12);
         assert.equal(new URL(page.url()).protocol, 'https:');
         await takeOrder(page, { table: 31, byName: { query: 'cerv', plu: 1 }, byNumber: 42 });
         const order = await waitFor(async () => (await server.orders()).find((o) => o.table === 31),
                                     { what: 'the order at the bar' });
         assert.equal(order.terminal, 12);
         assert.equal(order.received, 1);
       } finally {
         await close();
       }
     });
