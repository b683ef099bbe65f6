// The types of what the page takes from the vendored noble-hashes build, for the type check.
export type Hash = { outputLen: number; blockLen: number };
export const sha256: Hash;
export function hmac(hash: Hash, key: Uint8Array, message: Uint8Array): Uint8Array;
export function utf8ToBytes(text: string): Uint8Array;
