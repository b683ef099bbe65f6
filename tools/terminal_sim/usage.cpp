/*
 * Keeps the whole help text as one literal and hands out a view of it. The text is not built from
 * the option definitions, so a change of behaviour has to be repeated here by hand. For the order
 * options that means addOrderOptions and finishOrder; for the lines of "listen", output.cpp; for
 * the order in which key sources are tried, sim_keys.cpp; for comments and blank lines in scripts,
 * script.cpp; and for the accepted number forms, values.cpp.
 */
#include "tools/terminal_sim/usage.h"

namespace terminal_sim {
namespace {

// A raw string, so backslashes and quotes print as written: \xHH reaches the reader as those four
// characters. A closing parenthesis directly followed by a double quote would end the literal
// early, so the text must not contain that pair. Limits stand here as plain numbers: 32 must agree
// with the subtraction in entryLine, and 101 with protocol::kMaxItems. The first script example
// shows the defaults at work: "--terminal 3 --table 12 --item 1x2 --item 15" makes an order from
// terminal 3 with part 6 set to 12, part 5 set to 2 for its two items, and quantities 2 and 1.
constexpr std::string_view usage = R"(Usage: terminal-sim COMMAND [OPTIONS]

Acts as one or more order terminals of the radio ordering system and talks
over UDP to the base station that the console's radio link library runs.

Commands:
  order            send one order and retransmit it until the base
                   acknowledges it or the timeout runs out
  listen           register as terminals and print what the base sends them:
                   PLU uploads (every entry), messages, orders to clear and
                   download the PLU table, the base going off the air
  replay FILE      send the orders of a script, one after another, each
                   acknowledged before the next; FILE "-" is standard input
  help             show this text

Options of every command:
  --base ADDRESS   IPv4 address of the base station ("localhost" is
                   accepted)
  --port PORT      UDP port of the base station, 1 to 65535
                   Both default to where the radio link library listens, as
                   the console would open it: 127.0.0.1 and its default
                   port, or what its environment variable MESNET_BASE
                   names ("PORT", "ADDRESS" or "ADDRESS:PORT"). A value of
                   MESNET_BASE that the library refuses is refused here too.
  --key FILE       a file holding a terminal's exported key line (made by
                   "terminal-keys export N" where the base runs); repeat
                   for several terminals
  --keys FILE      the key file to take the terminals' keys from
                   Without --key, the keys come from the key file that the
                   radio link library on this machine reads: MESNET_KEYS,
                   else terminals.keys in the user's configuration folder.
                   A terminal without a key is refused before anything is
                   sent: the base serves no terminal without one.
  -h, --help       show this text and exit
  --version        show the version and exit (before the command)

Options of "order", and of each line of a replay script:
  --terminal N     the sending terminal's number, 1 or more, also part 3 of
                   the record (default 1; for replay, the --terminal given
                   to replay)
  --item PLU[xQTY]
                   one ordered item, QTY 1 when omitted; repeat for up to
                   101 items, sent in the order given (e.g. --item 15x2)
  --table N        table number, part 6 (default 0)
  --function N     function code, part 1 (default 0)
  --command N      command, part 2 (default 0)
  --message N      message number, part 4 (default 0)
  --count N        item count, part 5 (default: the number of items); the
                   record then carries min(N, 101) items, none when N <= 0,
                   and exactly that many --item options must be given
  --part7 N        part 7 (default 0)
  --aux N          aux data, part 8 (default 0)
  --part9 N        part 9 (default 0)
  --part10 N       part 10 (default 0)
Options of "order" and "replay":
  --timeout SECS   give up on an order not acknowledged in this time
                   (default 10; decimals allowed)

Options of "listen":
  --terminal N     listen as terminal N (1 or more); repeat to be several
                   terminals (default 1)
  --events N       exit after N events: a whole PLU upload, a message, a
                   clear-and-download order or the base going off the air
                   each count one
  --time SECS      exit after this long (decimals allowed)
  Without --events or --time, listen runs until interrupted. A terminal
  that never registered is named on standard error at the end.

Output of "listen", one line each, on standard output:
  terminal T: registered
  terminal T: upload slots FIRST..LAST, N entries
  terminal T: entry slot S plu P "NAME"       (one line per entry)
  terminal T: message kind K "TEXT"
  terminal T: clear and download PLU table
  terminal T: base off the air
  Names and texts are quoted byte for byte: printable ASCII stands as is,
  except \" and \\; every other byte is \xHH (two hex digits), so a name
  always shows its exact sixteen bytes. PLU P is the slot S minus 32.

Replay script: one order a line, written as the options of "order", e.g.
  # table 12: two beers and a coffee
  --terminal 3 --table 12 --item 1x2 --item 15
  --terminal 5 --table 4 --item 250x4 --aux 7
  Blank lines and text from "#" to the end of a line are ignored. Every
  line is checked before the first order is sent.

Integers are decimal, with an optional "-", within 32-bit signed range.

Exit status:
  0  every order acknowledged; listen: its events counted, or its time
     ran out when no event count was given
  1  an order was not acknowledged within the timeout (no base answered
     at the address and port tried); listen: a terminal never registered,
     or the time ran out before the events asked for
  2  bad command line, script or MESNET_BASE, or a terminal's key missing
     or unreadable (nothing was sent)
  3  the network or the script file could not be used
)";

} // namespace

// The view refers to a literal that lasts as long as the program, so callers may keep it without
// copying. The text begins right at "Usage" and already ends in a newline, so printing it needs no
// further line end.
std::string_view usageText() {
    return usage;
}

} // namespace terminal_sim
