// The sealed messages of one connection after its hello (docs/web-terminal.md, "Sealed
// messages"): each text is a tag, one space and the message's JSON; the tag is an
// HMAC-SHA-256 under the direction's key over the message's number in that direction (from 0,
// 8 bytes big-endian) and the JSON's bytes. A message forged, altered, replayed, reordered or
// dropped on the way makes its tag, or the next one's, fail.
import { utf8ToBytes } from './vendor/noble-hashes.js';
import { bytesToBase64url, mac } from './proof.js';

const TAG_LENGTH = 43; // 32 bytes in base64url without padding

/**
 * @typedef {{ up: Uint8Array, down: Uint8Array, sent: number, received: number }} Channel
 *   The keys of both directions and how many messages went each way.
 */

/**
 * @param {Uint8Array} key
 * @param {number} number
 * @param {string} json
 */
function tag(key, number, json) {
  const body = utf8ToBytes(json);
  const message = new Uint8Array(8 + body.length);
  const view = new DataView(message.buffer);
  view.setUint32(0, Math.floor(number / 2 ** 32));
  view.setUint32(4, number % 2 ** 32);
  message.set(body, 8);
  return bytesToBase64url(mac(key, message));
}

/**
 * The text to send for a message; numbers it.
 * @param {Channel} channel
 * @param {Record<string, unknown>} message
 */
export function seal(channel, message) {
  const json = JSON.stringify(message);
  return `${tag(channel.up, channel.sent++, json)} ${json}`;
}

/**
 * The message a text from the server carries, or null when its tag is not the next message's.
 * @param {Channel} channel
 * @param {string} text
 * @returns {Record<string, any> | null}
 */
export function open(channel, text) {
  if (text.length <= TAG_LENGTH || text[TAG_LENGTH] !== ' ') return null;
  const json = text.slice(TAG_LENGTH + 1);
  if (!sameText(text.slice(0, TAG_LENGTH), tag(channel.down, channel.received, json))) return null;
  channel.received++;
  try {
    const message = JSON.parse(json);
    return message && typeof message === 'object' ? message : null;
  } catch {
    return null;
  }
}

/**
 * Compares two tags without stopping at the first difference.
 * @param {string} a
 * @param {string} b
 */
export function sameText(a, b) {
  let difference = a.length ^ b.length;
  for (let i = 0; i < Math.min(a.length, b.length); i++) difference |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return difference === 0;
}
