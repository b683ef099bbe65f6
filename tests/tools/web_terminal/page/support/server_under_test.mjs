// Starts the server the page is tested against: the fake one (default), or the real program
// when WEB_TERMINAL_SERVER holds the command that starts it. Tests reach the server only
// through the object returned here, so the real server plugs in behind the same methods.
import { execFile, spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
export const PAGE_DIR = resolve(HERE, '../../../../../tools/web_terminal/page');
const START_TIMEOUT_MS = 15000;

// The real server's program, when the tests run against it; its base station is then
// WEB_BASE_DRIVER, the link library opened as the console opens it.
const SERVER_PROGRAM = process.env.WEB_TERMINAL_SERVER || 'fake';
export const REAL_SERVER = SERVER_PROGRAM !== 'fake';

// `options.tls` ({ certificate, key }: files) starts the real server with TLS;
// `stations`, the real server only: the text of its stations file.
export function startServer(options = {}) {
  return REAL_SERVER ? RealServer.start(SERVER_PROGRAM, process.env.WEB_BASE_DRIVER, options)
                     : FakeServer.start(options);
}

// Spawns a process and resolves with the port it prints in "listening PORT".
function spawnListening(program, args, env) {
  const child = spawn(program, args, { env: { ...process.env, ...env },
                                       stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolvePort, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`no "listening" from ${program}`)),
                             START_TIMEOUT_MS);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /listening (?:on \S+:)?(\d+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolvePort({ child, port: Number(found[1]) });
      }
    });
    child.on('exit', (code) => reject(new Error(`${program} exited with ${code}: ${output}`)));
  });
}

function freePort() {
  return new Promise((resolvePort) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

function freeUdpPort() {
  return new Promise((resolvePort) => {
    const probe = createSocket('udp4').bind(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

function killed(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once('exit', done);
    child.kill('SIGKILL');
  });
}

class FakeServer {
  static async start({ hold = false } = {}) {
    const server = new FakeServer();
    server.statePath = join(mkdtempSync(join(tmpdir(), 'web-terminal-fake-')), 'state.json');
    server.port = 0;
    await server.run(hold);
    return server;
  }

  async run(hold) {
    const args = [join(HERE, '..', 'fake_server.mjs'), '--page', PAGE_DIR,
                  '--state', this.statePath, '--port', String(this.port)];
    if (hold) args.push('--hold');
    const { child, port } = await spawnListening(process.execPath, args, {});
    this.child = child;
    this.port = port;
    this.url = `http://127.0.0.1:${port}`;
  }

  // Kills the process outright, as a crash or a pulled plug would.
  kill() {
    return killed(this.child);
  }

  // Starts it again on the same port with the same state file.
  async restart({ hold = false } = {}) {
    await this.kill();
    await this.run(hold);
  }

  async stop() {
    this.child.kill('SIGCONT'); // a paused process would not die of SIGKILL before it runs
    await this.kill();
    rmSync(dirname(this.statePath), { recursive: true, force: true });
  }

  // Its menu comes with the welcome.
  async uploadHouseMenu() {}

  // Freezes the process: its sockets stay open but nothing answers.
  pause() { this.child.kill('SIGSTOP'); }
  resume() { this.child.kill('SIGCONT'); }

  async hook(name, body = {}) {
    const response = await fetch(`${this.url}/__fake/${name}`, {
      method: 'POST', body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`hook ${name}: HTTP ${response.status}`);
    return response.json();
  }

  async pairingLink(terminal) {
    const { code } = await this.hook('pairing', { terminal });
    return `${this.url}/pair#code=${code}`;
  }

  pushMessage(text) { return this.hook('message', { text }); }
  setLink(state) { return this.hook('link', { state }); }
  clearMenu() { return this.hook('clear'); }
  downloadProgress(received, total) { return this.hook('download', { received, total }); }
  sendMenu(menu) { return this.hook('menu', menu); }
  holdOrders(hold) { return this.hook('hold', { hold }); }
  releaseOrders() { return this.hook('release'); }
  dropSockets() { return this.hook('drop'); }
  revoke(terminal) { return this.hook('revoke', { terminal }); }
  pairedUnderTheEarlierContract(terminal) { return this.hook('earlierContract', { terminal }); }
  orders() { return this.hook('orders'); }
}

// The menu the bar uploads to a newly paired phone; the fake server starts with the same.
const HOUSE_MENU = { first: 1, last: 3085, entries: [
  { plu: 1, name: 'CERVEJA' }, { plu: 2, name: 'ÁGUA COM GÁS' }, { plu: 15, name: 'PREGO NO PÃO' },
  { plu: 42, name: 'BIFANA' }] };

// The bar's side: web_base_driver, a real base station in the link library, taking every
// order and doing on command what the console's buttons do.
class BaseDriver {
  static async start(program, folder) {
    const driver = new BaseDriver();
    driver.address = `127.0.0.1:${await freeUdpPort()}`;
    driver.keys = join(folder, 'terminals.keys');
    driver.taken = [];
    driver.replies = [];
    driver.child = spawn(program, ['--keys', driver.keys], {
      env: { ...process.env, MESNET_BASE: driver.address,
             MESNET_JOURNAL: join(folder, 'orders.sqlite3') },
      stdio: ['pipe', 'pipe', 'inherit'] });
    const ready = new Promise((resolveReady, reject) => {
      driver.child.once('exit', (code) => reject(new Error(`${program} exited with ${code}`)));
      createInterface({ input: driver.child.stdout }).on('line', (line) => {
        if (line === 'ready') resolveReady();
        else if (line.startsWith('taken ')) driver.taken.push(line);
        else driver.replies.shift()?.(line);
      });
    });
    await ready;
    return driver;
  }

  // Sends one command (text in code page 1252, as the console hands it to the link) and
  // waits for its "ok".
  command(line) {
    return new Promise((resolveReply, reject) => {
      this.replies.push((reply) => (reply === 'ok' ? resolveReply()
        : reject(new Error(`base driver: "${line}" gave "${reply}"`))));
      this.child.stdin.write(`${line}\n`, 'latin1');
    });
  }

  // Orders the bar took, one entry per content, with how many times it was taken.
  orders() {
    const byContent = new Map();
    for (const line of this.taken) {
      const [, terminal, table, ...items] = line.split(' ');
      const order = byContent.get(line) || {
        terminal: Number(terminal), table: Number(table), received: 0,
        items: items.map((item) => {
          const [plu, qty] = item.split('x').map(Number);
          return { plu, qty };
        }) };
      order.received += 1;
      byContent.set(line, order);
    }
    return [...byContent.values()];
  }

  async stop() {
    this.child.kill('SIGCONT');
    await killed(this.child);
  }
}

// The real web terminal server (WEB_TERMINAL_SERVER, the program) with a real base station
// (WEB_BASE_DRIVER), a key file and a state folder of its own. Hooks that the fake takes by
// HTTP are done as in the restaurant: pairing codes and revocations with the program's own
// commands, messages and menus from the bar's link, a stalled base by stopping its process.
class RealServer {
  static async start(program, driver, { tls, stations } = {}) {
    if (!driver) throw new Error('WEB_BASE_DRIVER must name the base driver program');
    const server = new RealServer();
    server.program = program;
    server.tls = tls;
    server.folder = mkdtempSync(join(tmpdir(), 'web-terminal-real-'));
    if (stations !== undefined) {
      server.stations = join(server.folder, 'stations.conf');
      writeFileSync(server.stations, stations);
    }
    server.stateDir = join(server.folder, 'state');
    server.terminals = new Set();
    server.base = await BaseDriver.start(driver, server.folder);
    server.port = await freePort();
    await server.run();
    server.managerSecret = (await server.tool('manager-secret')).trim();
    return server;
  }

  async run() {
    const { child } = await spawnListening(this.program, [
      'serve', '--listen', `127.0.0.1:${this.port}`, '--base', this.base.address,
      '--keys', this.base.keys, '--state', this.stateDir,
      ...(this.stations ? ['--stations', this.stations] : []),
      ...(this.tls ? ['--tls-cert', this.tls.certificate, '--tls-key', this.tls.key] : [])],
    { MESNET_JOURNAL: this.journal || this.baseJournal() });
    this.child = child;
    this.url = `${this.tls ? 'https' : 'http'}://127.0.0.1:${this.port}`;
  }

  // The journal the base writes; the server reads `journal` instead when a test sets it.
  baseJournal() { return join(this.folder, 'orders.sqlite3'); }

  // Runs one of the program's commands on the same state folder; its standard output.
  tool(...args) {
    return new Promise((done, fail) => {
      execFile(this.program, [...args.map(String), '--state', this.stateDir],
               (error, stdout, stderr) => (error ? fail(new Error(`${args[0]}: ${stderr}`))
                                                 : done(stdout)));
    });
  }

  kill() { return killed(this.child); }
  async restart() { await this.kill(); await this.run(); }
  async stop() {
    this.child.kill('SIGCONT');
    await this.kill();
    await this.base.stop();
    rmSync(this.folder, { recursive: true, force: true });
  }

  pause() { this.child.kill('SIGSTOP'); }
  resume() { this.child.kill('SIGCONT'); }

  async pairingLink(terminal) {
    const out = await this.tool('pair', terminal, '--keys', this.base.keys,
                                '--listen', `127.0.0.1:${this.port}`, ...(this.tls ? ['--tls'] : []));
    const link = /https?:\/\/\S+#code=[\w-]+/.exec(out);
    if (!link) throw new Error(`no pairing link in: ${out}`);
    this.terminals.add(terminal);
    return link[0];
  }

  revoke(terminal) { return this.tool('revoke', terminal); }
  pushMessage(text) { return this.base.command(`message ${text}`); }

  // Stores the entries and uploads the menu's range, as the console's upload button does.
  async sendMenu(menu) {
    await this.storeEntries(menu.entries);
    await this.base.command(`upload ${menu.first} ${menu.last}`);
  }

  // Names stored at the bar, sent with the next upload or download of their range.
  async storeEntries(entries) {
    for (const { plu, name } of entries) await this.base.command(`entry ${plu} ${name}`);
  }

  // The bar uploads the house menu; every registered terminal receives it.
  uploadHouseMenu() { return this.sendMenu(HOUSE_MENU); }

  // The console's clear-and-download, for every terminal paired here.
  async clearMenu() {
    for (const terminal of this.terminals) await this.base.command(`clear ${terminal}`);
  }

  // The base going off the air and back, by closing and opening the link.
  setLink(state) {
    if (state === 'off-air') return this.base.command('close');
    if (state === 'registered') return this.base.command('open');
    throw new Error(`the real base cannot be made to show "${state}"`);
  }

  // A stalled base: its process is stopped, so nothing is acknowledged.
  holdOrders(hold) { this.base.child.kill(hold ? 'SIGSTOP' : 'SIGCONT'); }
  releaseOrders() { this.holdOrders(false); }

  // The real server drops every socket only by ending.
  dropSockets() { return this.restart(); }

  orders() { return this.base.orders(); }

  // The orders waiting at the server for the base, for the terminal, from the manager's
  // status page.
  async waitingOrders(terminal) {
    const response = await fetch(`${this.url}/status`, { headers: {
      Authorization: `Basic ${Buffer.from(`gerente:${this.managerSecret}`).toString('base64')}` } });
    const html = await response.text();
    const row = new RegExp(`<tr><td>${terminal}</td>(?:<td>[^<]*</td>){3}<td>(\\d+)</td></tr>`)
      .exec(html);
    return row ? Number(row[1]) : 0;
  }
}
