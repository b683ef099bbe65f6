// The types of what the page takes from the vendored noble-curves build, for the type check.
export const x25519: {
  utils: { randomSecretKey(): Uint8Array };
  getPublicKey(secretKey: Uint8Array): Uint8Array;
  getSharedSecret(secretKey: Uint8Array, publicKey: Uint8Array): Uint8Array;
};
