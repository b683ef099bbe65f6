// The server's refusals in the waiter's words: one Portuguese text per code
// (docs/web-terminal.md lists them); the server's English reason is never shown.

/** @type {Record<string, string>} */
const TEXTS = {
  'too-large': 'A mensagem era grande demais para o servidor.',
  'not-json': 'O servidor não entendeu a mensagem do telefone.',
  'unknown-type': 'O servidor não conhece este tipo de mensagem.',
  'bad-field': 'O pedido tem um valor que o servidor não aceita.',
  'hello-first': 'O telefone falou antes de se identificar.',
  'already-paired': 'Esta ligação já estava emparelhada.',
  'hello-twice': 'O telefone identificou-se duas vezes.',
  'no-hello': 'O telefone não se identificou a tempo.',
  'wrong-path': 'O telefone ligou-se ao endereço errado do servidor.',
  'binary-message': 'O servidor só aceita mensagens de texto.',
  'pairing-used': 'Este código de emparelhamento não existe ou já foi usado.',
  'pairing-expired': 'Este código de emparelhamento já expirou.',
  'not-paired': 'O servidor já não conhece este telefone: foi revogado, ou o terminal foi ' +
                'emparelhado noutro telefone.',
  'replaced': 'Este telefone abriu outra ligação ao servidor (noutro separador?).',
  'revoked': 'O gerente revogou este telefone.',
  'cannot-store': 'O servidor não consegue guardar pedidos agora.',
  'order-id-taken': 'Outro terminal já usou o número deste pedido.',
};

/**
 * The waiter's text for a refusal's code; a code this page does not know says so plainly.
 * @param {unknown} code
 */
export function refusalText(code) {
  return (typeof code === 'string' && TEXTS[code]) || 'O servidor recusou.';
}

/** The refusals after which this phone is no longer paired. */
export const REVOKING_CODES = new Set(['not-paired', 'revoked']);
