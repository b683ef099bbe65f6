// An order board screen in Node, speaking the board's contract with the page's own modules
// (proof.js, channel.js): pairs with a `pair-board` code, says hello with the screen's id and
// secret, and seals and opens every message after it. For tests that read what a browser's
// page cannot show: close codes, and what a man in the middle sees.
import WebSocket from 'ws';
import { open, sameText, seal } from '../../../../../tools/web_terminal/page/channel.js';
import { boardConnectionKeys, boardHelloProof, boardPairedProof, newKeyPair, pairing,
         randomBase64url } from '../../../../../tools/web_terminal/page/proof.js';

const VERSION = 2;

/**
 * Opens a socket to `/board/ws` of the server at `url` and pairs with `code` or says hello as
 * `screen` ({ screen, secret }). Resolves once the server answered: the socket, its messages
 * (opened), its pairing, and a promise of its close code.
 */
export async function boardSocket(url, { code, screen, view = '' }) {
  const socket = new WebSocket(`${url.replace(/^http/, 'ws')}/board/ws`);
  const client = { socket, heard: [], channel: null, screen, failed: 0 };
  client.closed = new Promise((done) => socket.on('close', (closeCode) => done(closeCode)));
  client.send = (message) => socket.send(seal(client.channel, message));
  let pairingMade = null;
  const hello = (nonce, paired) => {
    const own = randomBase64url(16);
    socket.send(JSON.stringify({ type: 'hello', version: VERSION, view, screen: paired.screen,
                                 nonce: own,
                                 proof: boardHelloProof(paired.secret, nonce, own, paired.screen,
                                                        view) }));
    client.channel = { ...boardConnectionKeys(paired.secret, nonce, own), sent: 0, received: 0 };
  };
  socket.on('message', (data) => {
    const text = String(data);
    if (client.channel && !text.startsWith('{')) {
      const message = open(client.channel, text);
      if (!message) client.failed += 1;
      else client.heard.push(message);
      return;
    }
    const message = JSON.parse(text);
    client.heard.push(message);
    if (message.type === 'challenge') {
      client.challenge = message;
      if (screen) return hello(message.nonce, screen);
      const own = newKeyPair();
      pairingMade = pairing(code, { nonce: message.nonce, serverKey: message.key }, own, 'board pair');
      socket.send(JSON.stringify({ type: 'pair', version: VERSION, key: own.publicKey,
                                   proof: pairingMade.proof }));
    } else if (message.type === 'paired') {
      if (!sameText(message.proof, boardPairedProof(pairingMade.secret, pairingMade.transcript,
                                                     message.screen))) {
        throw new Error('the pairing was not proven');
      }
      client.screen = { screen: message.screen, secret: pairingMade.secret };
      hello(client.challenge.nonce, client.screen);
    }
  });
  await new Promise((done) => socket.on('open', done));
  return client;
}
