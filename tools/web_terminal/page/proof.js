// The keys of the pairing and of each connection (docs/web-terminal.md, "Pairing" and
// "Sealed messages"), and the ids of the orders. The pairing is an X25519 key agreement whose
// transcript the phone proves with a key made from the one-time code, so neither the code nor
// the secret crosses the network. Every MAC is HMAC-SHA-256, as the server computes it.
import { x25519 } from './vendor/noble-curves.js';
import { hmac, sha256, utf8ToBytes } from './vendor/noble-hashes.js';
import { PHONE_LABEL } from './limits.js';

/** @param {string} text */
export function base64urlToBytes(text) {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
  return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
}

/** @param {Uint8Array} bytes */
export function bytesToBase64url(bytes) {
  const binary = String.fromCharCode(...bytes);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** @param {number} count */
export function randomBase64url(count) {
  return bytesToBase64url(crypto.getRandomValues(new Uint8Array(count)));
}

/**
 * The label of one MAC, then its parts joined by '.'.
 * @param {string} label
 * @param {(string | number)[]} parts
 */
function labelled(label, parts) {
  return utf8ToBytes(`${PHONE_LABEL}${label}:${parts.join('.')}`);
}

/**
 * @param {Uint8Array} key
 * @param {Uint8Array} message
 */
export function mac(key, message) {
  return hmac(sha256, key, message);
}

/** A key pair of this pairing alone: its secret half never leaves the page. */
export function newKeyPair() {
  const secretKey = x25519.utils.randomSecretKey();
  return { secretKey, publicKey: bytesToBase64url(x25519.getPublicKey(secretKey)) };
}

/**
 * What this phone proves its pairing with, and the secret it then shares with the server.
 * An order board's screen pairs the same way under its own word, 'board pair'.
 * @param {string} code the one-time code from the address
 * @param {{ nonce: string, serverKey: string }} challenge as the server sent them
 * @param {{ secretKey: Uint8Array, publicKey: string }} own
 * @param {string} word
 */
export function pairing(code, challenge, own, word = 'pair') {
  const codeKey = mac(utf8ToBytes(code), labelled('code', []));
  const transcript = [challenge.nonce, challenge.serverKey, own.publicKey].join('.');
  const agreed = x25519.getSharedSecret(own.secretKey, base64urlToBytes(challenge.serverKey));
  const label = labelled('secret', []);
  const message = new Uint8Array(label.length + agreed.length + transcript.length);
  message.set(label);
  message.set(agreed, label.length);
  message.set(utf8ToBytes(transcript), label.length + agreed.length);
  return {
    proof: bytesToBase64url(mac(codeKey, labelled(word, [transcript]))),
    secret: bytesToBase64url(mac(codeKey, message)),
    transcript,
  };
}

/**
 * The server's proof that it derived the same secret for this terminal and phone id.
 * @param {string} secret base64url
 * @param {string} transcript
 * @param {number} terminal
 * @param {string} phone
 */
export function pairedProof(secret, transcript, terminal, phone) {
  return bytesToBase64url(mac(base64urlToBytes(secret), labelled('paired', [transcript, terminal, phone])));
}

/**
 * The hello's proof over both nonces, the terminal and the phone's id.
 * @param {string} secret base64url
 * @param {string} serverNonce
 * @param {string} phoneNonce
 * @param {number} terminal
 * @param {string} phone
 */
export function helloProof(secret, serverNonce, phoneNonce, terminal, phone) {
  return bytesToBase64url(mac(base64urlToBytes(secret),
                              labelled('hello', [serverNonce, phoneNonce, terminal, phone])));
}

/**
 * The keys of this connection's sealed messages, one per direction.
 * @param {string} secret base64url
 * @param {string} serverNonce
 * @param {string} phoneNonce
 */
export function connectionKeys(secret, serverNonce, phoneNonce) {
  const key = base64urlToBytes(secret);
  return {
    up: mac(key, labelled('phone to server', [serverNonce, phoneNonce])),
    down: mac(key, labelled('server to phone', [serverNonce, phoneNonce])),
  };
}

/**
 * The server's proof that it derived the same secret for this board screen's id.
 * @param {string} secret base64url
 * @param {string} transcript
 * @param {string} screen
 */
export function boardPairedProof(secret, transcript, screen) {
  return bytesToBase64url(mac(base64urlToBytes(secret), labelled('board paired', [transcript, screen])));
}

/**
 * A board screen's hello proof over both nonces, its id and the view it asks for.
 * @param {string} secret base64url
 * @param {string} serverNonce
 * @param {string} screenNonce
 * @param {string} screen
 * @param {string} view
 */
export function boardHelloProof(secret, serverNonce, screenNonce, screen, view) {
  return bytesToBase64url(mac(base64urlToBytes(secret),
                              labelled('board hello', [serverNonce, screenNonce, screen, view])));
}

/**
 * The keys of a board screen's sealed messages, one per direction.
 * @param {string} secret base64url
 * @param {string} serverNonce
 * @param {string} screenNonce
 */
export function boardConnectionKeys(secret, serverNonce, screenNonce) {
  const key = base64urlToBytes(secret);
  return {
    up: mac(key, labelled('screen to server', [serverNonce, screenNonce])),
    down: mac(key, labelled('server to screen', [serverNonce, screenNonce])),
  };
}

/** randomUUID exists only on secure origins; a LAN page over plain HTTP is not one. */
export function newOrderId() {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40; // version 4
  b[8] = (b[8] & 0x3f) | 0x80; // RFC 4122 variant
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
