// The order board against the real server: its pairing link, orders sent by terminal-sim
// (a real terminal client over the link, through the real base), and what a board screen
// shows, read back from the page.
import { spawn } from 'node:child_process';

// A one-time board link from `web-terminal pair-board`.
export async function boardLink(server, query = '') {
  const out = await server.tool('pair-board', '--listen', `127.0.0.1:${server.port}`);
  const link = /http:\/\/\S+\/board#code=[\w-]+/.exec(out);
  if (!link) throw new Error(`no board link in: ${out}`);
  return link[0].replace('/board#', `/board${query}#`);
}

// Sends orders as terminals do and resolves once the base acknowledged every one. Each
// order is { terminal, table, items: ['2x2', '15'] }.
export function sendOrders(server, orders) {
  const program = process.env.TERMINAL_SIM;
  if (!program) throw new Error('TERMINAL_SIM must name the terminal-sim program');
  const [address, port] = server.base.address.split(':');
  const script = orders.map(({ terminal, table, items }) =>
    [`--terminal ${terminal}`, `--table ${table}`, ...items.map((i) => `--item ${i}`)].join(' '))
    .join('\n');
  return new Promise((done, fail) => {
    const child = spawn(program, ['replay', '-', '--base', address, '--port', port,
                                  '--keys', server.base.keys, '--timeout', '10'],
                        { stdio: ['pipe', 'ignore', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => { errors += chunk; });
    child.on('exit', (code) => (code === 0 ? done()
      : fail(new Error(`terminal-sim exited with ${code}: ${errors}`))));
    child.stdin.end(`${script}\n`);
  });
}

// The cards on a board screen, oldest first: table, terminal and item lines.
export function cards(page) {
  return page.$$eval('#cards .order', (all) => all.map((card) => ({
    id: Number(card.dataset.id),
    table: card.querySelector('.table').textContent,
    terminal: card.querySelector('.terminal').textContent,
    items: [...card.querySelectorAll('li')].map((li) => li.textContent),
  })));
}
