/*
 * Holds the help text as one constant string and hands out a view of it. runProgram prints it
 * unchanged for HelpCommand.
 */
#include "tools/order_journal/usage.h"

namespace order_journal {
namespace {

// Written by hand, with nothing deriving it from the code, so a change elsewhere must be repeated
// here: the commands and options registered in options.cpp, the numbers of Exit, and the CSV
// columns, whose order is that of kHeader in orders_csv.cpp. The text starts right after the
// opening parenthesis, because a line break there would print as a blank first line. It ends with
// its own newline, since runProgram adds none, unlike for the version line. A closing parenthesis
// directly followed by a double quote would end the raw string early, so the text must not contain
// that pair.
constexpr std::string_view usage = R"(Usage: order-journal COMMAND [OPTIONS]

Shows the orders in the journal of the console's radio link: every order
the base station accepted, when it was received and when the console took
it. The journal is only read, never written, so this is safe while the
console runs.

Commands:
  list             the orders, oldest first: each order's number, terminal,
                   table, when it was received and when taken ("waiting"
                   while the console has not taken it), then its items, one
                   a line ("PLU 15 x2 Bica"): the name is the one the
                   console had given the PLU when the order was received,
                   none when it had none, without spaces at its ends and
                   with each control character as "?"
  csv              the same orders as CSV, for other programs
  waiting          the orders the console has not taken yet, per terminal:
                   how many, and each order with its items

Options of every command:
  --journal FILE   the journal to read, before or after the command; by
                   default the radio link's own: MESNET_JOURNAL when set,
                   else $XDG_STATE_HOME/mesnet/orders.sqlite3, where
                   XDG_STATE_HOME defaults to ~/.local/state
  -h, --help       show this text and exit
  --version        show the version and exit (before the command)

Options of "list" and "csv", to choose orders (all given must match):
  --day DATE       received on this day, DATE as YYYY-MM-DD (local time)
  --today          received today (local time)
  --terminal N     sent by terminal N (1 or more); repeat for several
  --table N        for table N
Without them, every order in the journal. The journal keeps taken orders
for the days MESNET_JOURNAL_DAYS sets (30 by default).

Options of "csv":
  --output FILE    write the CSV to FILE, replacing it, instead of standard
                   output

CSV (RFC 4180, lines end in CRLF): a header row, then one row an order with
the columns id, terminal, session, sequence, received, taken (empty while
waiting), the ten parts of the order record (function_code, command,
record_terminal, message, item_count, table_number, part7, aux_data, part9,
part10), items ("PLU:QTY PLU:QTY ...", e.g. "15:2 1:1") and names: the
items' names in UTF-8, in the same order, "|" between them and nothing for
an item without a name (e.g. "Bica||Tosta mista"; a "|" within a name is
written as U+00A6), quoted when it holds a comma or a quote. Times are
ISO 8601 in local time with the offset from UTC, to the millisecond, e.g.
2024-05-01T12:00:00.250+02:00.

Times are in local time, as the TZ environment variable sets it.

Exit status:
  0  done, also when no order matched
  2  bad command line, or no --journal where neither MESNET_JOURNAL,
     XDG_STATE_HOME nor HOME is set (the journal was not opened)
  3  the journal is missing, unreadable, not an order journal or of a
     newer layout than this program knows, or the output could not be
     written
)";

} // namespace

// The view refers to a string literal, which lives as long as the program, so callers may keep it
// without copying.
std::string_view usageText() {
    return usage;
}

} // namespace order_journal
