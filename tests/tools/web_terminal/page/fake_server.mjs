// A stand-in of the web terminal server for the page's tests: serves the page files and speaks
// the page's WebSocket protocol (challenge, pairing by key agreement, hello, sealed messages,
// welcome, replaced, orders, pushes), its crypto written here from the document, apart from
// the page's. It runs as its own process so a test can kill it; what must outlive a kill
// (phones, orders) is kept in a state file. A test drives it through plain HTTP under /__fake/.
//
//   node fake_server.mjs --page DIR --state FILE [--port N] [--hold]
//
// Prints "listening PORT" once it accepts connections.
import { createHmac, createPublicKey, diffieHellman, generateKeyPairSync,
         randomBytes, timingSafeEqual } from 'node:crypto';
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { parseArgs } from 'node:util';
import { WebSocketServer } from 'ws';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string' },
    state: { type: 'string' },
    port: { type: 'string', default: '0' },
    hold: { type: 'boolean', default: false },
  },
});

// ---- Durable state: phones, pairing codes and orders survive a kill -----------------------

const store = existsSync(options.state)
  ? JSON.parse(readFileSync(options.state, 'utf8'))
  : { codes: {}, phones: {}, orders: {} };

function persist() {
  const temporary = options.state + '.tmp';
  writeFileSync(temporary, JSON.stringify(store));
  renameSync(temporary, options.state);
}

// ---- What a test may change while it runs (not durable) -----------------------------------

let holdOrders = options.hold; // record orders but answer nothing, as a server that stalls
let link = 'registered';
let menu = {
  first: 1,
  last: 4,
  entries: [
    { plu: 1, name: 'CERVEJA' },
    { plu: 2, name: 'ÁGUA COM GÁS' },
    { plu: 15, name: 'PREGO NO PÃO' },
    { plu: 42, name: 'BIFANA' },
  ],
};
const messages = [];
const sockets = new Set(); // welcomed sockets: {ws, terminal}

// ---- WebSocket protocol -------------------------------------------------------------------

const base64url = (bytes) => Buffer.from(bytes).toString('base64url');
const now = () => new Date().toISOString();

const LABEL = 'mesnet-web-v2 ';
const mac = (key, ...parts) => {
  const h = createHmac('sha256', key);
  for (const part of parts) h.update(part);
  return h.digest();
};
const labelled = (label, parts) => `${LABEL}${label}:${parts.join('.')}`;
const same = (a, b) => typeof b === 'string' && a.length === Buffer.from(b, 'base64url').length &&
                       timingSafeEqual(a, Buffer.from(b, 'base64url'));

// This connection's X25519 key pair, the public half raw as base64url.
function keyPair() {
  const { publicKey, privateKey } = generateKeyPairSync('x25519');
  return { privateKey, publicKey: publicKey.export({ format: 'jwk' }).x };
}
function agreed(privateKey, phoneKey) {
  const publicKey = createPublicKey({ key: { kty: 'OKP', crv: 'X25519', x: phoneKey }, format: 'jwk' });
  return diffieHellman({ privateKey, publicKey });
}

// After the hello: a tag, a space and the JSON, the tag over the message's number and JSON.
function sealTag(key, number, json) {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(number));
  return mac(key, counter, json).toString('base64url');
}

function validOrder(m) {
  const items = Array.isArray(m.items) ? m.items : [];
  return typeof m.id === 'string' && m.id.length > 0 && Number.isInteger(m.table) &&
         m.table >= 0 && m.table <= 9999 && items.length >= 1 && items.length <= 101 &&
         items.every((i) => Number.isInteger(i.plu) && i.plu > 0 && Number.isInteger(i.qty) &&
                            i.qty >= 1 && i.qty <= 999);
}

function acceptOrder(client, m) {
  if (!validOrder(m)) return client.send({ type: 'error', id: m.id, code: 'bad-field', reason: 'malformed order' });
  const known = store.orders[m.id];
  if (known && known.terminal !== client.terminal) {
    return client.send({ type: 'error', id: m.id, code: 'order-id-taken',
                        reason: 'id used by another terminal' });
  }
  const order = known || { id: m.id, terminal: client.terminal, table: m.table, items: m.items,
                           state: 'queued', received: 0 };
  order.received += 1;
  store.orders[m.id] = order;
  persist();
  if (!holdOrders) answer(client, order);
}

function answer(client, order) {
  if (order.state !== 'acked') {
    client.send({ type: 'queued', id: order.id });
    order.state = 'acked';
    order.at = now();
    persist();
  }
  client.send({ type: 'acked', id: order.id, at: order.at });
}

function welcome(client, m) {
  if (m.version !== 3) return refuse(client, 'reload', 'reload the page');
  const phone = store.phones[m.terminal];
  const secret = phone && Buffer.from(phone.secret, 'base64url');
  if (!phone || phone.phone !== m.phone ||
      !same(mac(secret, labelled('hello', [client.nonce, m.nonce, m.terminal, m.phone])), m.proof)) {
    return refuse(client, 'not-paired', 'not a paired phone');
  }
  // Proven: both ways sealed from here on, this hello's refusal included.
  client.channel = { up: mac(secret, labelled('phone to server', [client.nonce, m.nonce])),
                     down: mac(secret, labelled('server to phone', [client.nonce, m.nonce])),
                     sent: 0, received: 0 };
  if (phone.revoked) return refuse(client, 'not-paired', 'this phone was revoked');
  if (phone.earlierContract) return refuse(client, 'pair-again', 'paired before pairing was made safe');
  // One socket per phone: the older one is told and closed, as the real server does.
  for (const c of sockets) {
    if (c.terminal !== m.terminal) continue;
    c.send({ type: 'error', code: 'replaced', reason: 'the phone connected again' });
    c.ws.close(4001, 'replaced');
    sockets.delete(c);
  }
  client.terminal = m.terminal;
  sockets.add(client);
  client.send({ type: 'welcome', terminal: m.terminal, link, menu, messages: messages.slice(-50) });
}

function refuse(client, code, reason) {
  client.send({ type: 'error', code, reason });
  client.ws.close(1008, code);
}

function pair(client, m) {
  if (m.version !== 3) return refuse(client, 'reload', 'reload the page');
  const transcript = [client.nonce, client.keys.publicKey, m.key].join('.');
  const keyOf = (code) => mac(code, labelled('code', []));
  const code = Object.keys(store.codes)
    .find((c) => same(mac(keyOf(c), labelled('pair', [transcript])), m.proof));
  if (!code) return refuse(client, 'pairing-used', 'unknown pairing code');
  const { terminal } = store.codes[code];
  delete store.codes[code];
  const secret = mac(keyOf(code), labelled('secret', []), agreed(client.keys.privateKey, m.key), transcript);
  const phone = { terminal, phone: base64url(randomBytes(9)), secret: base64url(secret) };
  store.phones[terminal] = phone;
  persist();
  const proof = mac(secret, labelled('paired', [transcript, terminal, phone.phone])).toString('base64url');
  client.send({ type: 'paired', terminal, phone: phone.phone, proof });
}

function onConnection(ws) {
  const client = {
    ws, nonce: base64url(randomBytes(16)), keys: keyPair(), terminal: null, channel: null,
    send: (m) => {
      if (ws.readyState !== ws.OPEN) return;
      const json = JSON.stringify(m);
      const c = client.channel;
      ws.send(c ? `${sealTag(c.down, c.sent++, json)} ${json}` : json);
    },
  };
  ws.on('close', () => sockets.delete(client));
  ws.on('message', (data) => {
    let text = String(data);
    const c = client.channel;
    if (c) {
      const json = text.slice(44);
      if (text[43] !== ' ' || !same(Buffer.from(sealTag(c.up, c.received, json), 'base64url'),
                                    text.slice(0, 43))) {
        return refuse(client, 'not-authentic', 'a message failed its authentication');
      }
      c.received++;
      text = json;
    }
    let m;
    try {
      m = JSON.parse(text);
    } catch {
      return ws.close(1003, 'not JSON');
    }
    if (client.terminal === null) {
      if (m.type === 'pair') return pair(client, m);
      if (m.type === 'hello') return welcome(client, m);
      client.send({ type: 'error', code: 'hello-first', reason: 'say hello first' });
      return ws.close(1008, 'hello-first');
    }
    if (m.type === 'order') return acceptOrder(client, m);
    if (m.type === 'ping') return client.send({ type: 'pong' });
    return client.send({ type: 'error', code: 'unknown-type', reason: 'unknown message type' });
  });
  client.send({ type: 'challenge', version: 3, nonce: client.nonce, key: client.keys.publicKey });
}

// ---- Test hooks ---------------------------------------------------------------------------

const broadcast = (m) => sockets.forEach((c) => c.send(m));

const hooks = {
  pairing({ terminal }) {
    const code = base64url(randomBytes(16));
    store.codes[code] = { terminal };
    persist();
    return { code };
  },
  message({ text }) {
    const m = { text, at: now() };
    messages.push(m);
    broadcast({ type: 'message', ...m });
  },
  link({ state }) {
    link = state;
    broadcast({ type: 'link', state });
  },
  clear() {
    broadcast({ type: 'clear' });
  },
  download({ received, total }) {
    broadcast({ type: 'download', received, total });
  },
  menu(newMenu) {
    menu = newMenu;
    broadcast({ type: 'menu', ...menu });
  },
  hold({ hold }) {
    holdOrders = hold;
  },
  // Answers the orders held so far, on the sockets of their terminals.
  release() {
    holdOrders = false;
    for (const order of Object.values(store.orders)) {
      for (const c of sockets) if (c.terminal === order.terminal) answer(c, order);
    }
  },
  drop() {
    sockets.forEach((c) => c.ws.terminate());
  },
  // The phone as a server upgraded from the earlier contract sees it: paired when its secret
  // crossed the network, so its next hello is asked to pair again.
  earlierContract({ terminal }) {
    store.phones[terminal].earlierContract = true;
    persist();
  },
  // As `web-terminal revoke N`: the phone is refused from now on, its socket closed.
  revoke({ terminal }) {
    if (store.phones[terminal]) store.phones[terminal].revoked = true;
    persist();
    for (const c of sockets) {
      if (c.terminal !== terminal) continue;
      c.send({ type: 'error', code: 'revoked', reason: 'this phone was revoked' });
      c.ws.close(4003, 'revoked');
    }
  },
  orders() {
    return Object.values(store.orders);
  },
};

async function onHook(request, response) {
  const name = request.url.slice('/__fake/'.length);
  let body = '';
  for await (const chunk of request) body += chunk;
  if (!Object.hasOwn(hooks, name)) {
    response.writeHead(404).end();
    return;
  }
  const result = hooks[name](body ? JSON.parse(body) : {}) ?? {};
  response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(result));
}

// ---- HTTP: the page files -----------------------------------------------------------------

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
                '.css': 'text/css; charset=utf-8' };

function onFile(request, response) {
  const path = new URL(request.url, 'http://x').pathname;
  const name = path === '/' || path === '/pair' ? '/index.html' : normalize(path);
  const file = join(options.page, name);
  if (!file.startsWith(options.page) || !existsSync(file) || !TYPES[extname(file)]) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': TYPES[extname(file)], 'cache-control': 'no-store' });
  response.end(readFileSync(file));
}

const server = createServer((request, response) => {
  if (request.url.startsWith('/__fake/')) onHook(request, response);
  else onFile(request, response);
});
new WebSocketServer({ server, path: '/ws', maxPayload: 16384 }).on('connection', onConnection);
server.listen(Number(options.port), '127.0.0.1', () => {
  console.log(`listening ${server.address().port}`);
});
