// What the server also holds the page to (tools/web_terminal/server/web_limits.h and
// secrets.h); a test of the server's reads this file and checks that both agree.

export const MAX_ITEMS = 101; // the link's item limit per order
export const MAX_QUANTITY = 999;
export const MAX_TABLE = 9999;
export const MESSAGES_KEPT = 50; // the bar's latest messages, per terminal
// The version of the WebSocket contract this page speaks, named in its pair and hello.
export const PROTOCOL_VERSION = 3;
// The version of the order board's contract, named in a screen's pair and hello.
export const BOARD_VERSION = 2;
// What every MAC of the pairing and of a connection signs first, before its own label.
export const PHONE_LABEL = 'mesnet-web-v2 ';
