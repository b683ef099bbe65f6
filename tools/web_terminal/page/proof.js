// What proves this phone holds its secret, and the ids of its orders.
import { hmac, sha256, utf8ToBytes } from './vendor/noble-hashes.js';
import { PROOF_LABEL } from './limits.js';

/** @param {string} text */
function base64urlToBytes(text) {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
  return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
}

/** @param {Uint8Array} bytes */
function bytesToBase64url(bytes) {
  const binary = String.fromCharCode(...bytes);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/**
 * The proof that this phone holds the secret, bound to this connection's nonce.
 * @param {string} secret base64url, as the server gave it
 * @param {string} nonce
 */
export function helloProof(secret, nonce) {
  const mac = hmac(sha256, base64urlToBytes(secret), utf8ToBytes(PROOF_LABEL + nonce));
  return bytesToBase64url(mac);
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
