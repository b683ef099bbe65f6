// A man in the middle between the page in Chromium and the server under test, as someone on
// the restaurant's Wi-Fi who spoofed the server's address would be: it passes the page's HTTP
// requests on, relays every WebSocket, records each message both ways, and lets a test drop
// or alter them on the way (`tamper`) or send its own (`inject`).
import { request as httpRequest, createServer } from 'node:http';
import { WebSocket, WebSocketServer } from 'ws';

/**
 * @typedef {'to-server' | 'to-page'} Way
 * @typedef {(text: string, way: Way, connection: number) => string | null} Tamper
 *   What goes on in place of a message; null drops it.
 */

export async function startRelay(serverUrl) {
  const target = new URL(serverUrl);
  const links = [];
  const relay = {
    /** @type {Tamper} */
    tamper: (text) => text,
    /** @type {{ connection: number, way: Way, text: string }[]} */
    recorded: [],
    connections: () => links.length,
    inject(connection, way, text) {
      const link = links[connection];
      (way === 'to-server' ? link.server : link.page).send(text);
    },
    // The page's address through the relay for an address of the server.
    through(url) {
      const u = new URL(url);
      u.host = `127.0.0.1:${relay.port}`;
      return u.toString();
    },
  };

  const http = createServer((req, res) => {
    const upstream = httpRequest({ host: target.hostname, port: target.port, path: req.url,
                                   method: req.method, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on('error', () => res.writeHead(502).end());
    req.pipe(upstream);
  });
  const sockets = new WebSocketServer({ noServer: true });
  http.on('upgrade', (req, socket, head) => {
    sockets.handleUpgrade(req, socket, head, (page) => {
      const connection = links.length;
      const server = new WebSocket(`ws://${target.host}${req.url}`);
      const waiting = [];
      links.push({ page, server });
      const pass = (way, data) => {
        const text = String(data);
        relay.recorded.push({ connection, way, text });
        const passed = relay.tamper(text, way, connection);
        if (passed === null) return;
        if (way === 'to-page') page.send(passed);
        else if (server.readyState === WebSocket.OPEN) server.send(passed);
        else waiting.push(passed);
      };
      server.on('open', () => waiting.splice(0).forEach((text) => server.send(text)));
      page.on('message', (data) => pass('to-server', data));
      server.on('message', (data) => pass('to-page', data));
      const closeCode = (code) => (code >= 3000 && code <= 4999) || code === 1008 || code === 1009
        ? code : 1000;
      server.on('close', (code, reason) => page.close(closeCode(code), reason));
      page.on('close', (code, reason) => server.close(closeCode(code), reason));
      server.on('error', () => page.terminate());
      page.on('error', () => server.terminate());
    });
  });
  await new Promise((ready) => http.listen(0, '127.0.0.1', ready));
  relay.port = http.address().port;
  relay.stop = () => {
    for (const { page, server } of links) {
      page.terminate();
      server.terminate();
    }
    return new Promise((done) => http.close(done));
  };
  return relay;
}
