/*
 * Holds the program's whole help text as one constant and hands it out through usageText().
 * Nothing is put together or looked up at run time, so the text is the same whatever options or
 * environment variables are in force, and it names defaults by rule, not by the paths they come to
 * on this machine. Where the text is written is up to the caller.
 */
#include "tools/order_printer/options.h"

namespace order_printer {
namespace {

// Written by hand, so a change elsewhere has to be repeated here: 48 columns is TicketLayout's
// default, CÓPIA and REIMPRESSÃO are kCopyWord and kReprintWord, "também:" is kAlsoWord, and
// start() in ticket.cpp selects code page 860. The account of status requests before and after a
// ticket follows prepare() and send() in tcp_printer.cpp. In this raw string, line breaks, quotes
// and backslashes stand for themselves, and a closing parenthesis directly followed by a double
// quote would end it. The text starts right after the opening parenthesis, so that no blank line
// comes first.
constexpr std::string_view usage = R"(Usage: order-printer [COMMAND] [OPTIONS]

Prints a ticket on the bar's receipt printer for every order the radio
link's base station accepts, in the order accepted: the table in large
type, the terminal, the time the order was accepted (local time), the
order's number and one line per item, "QUANTITY x NAME" (the PLU's number
where it has no name), then a cut. The journal of orders is only read,
never written.

Commands:
  run              follow the journal and print every new order (the
                   default); runs until stopped
  reprint ORDER    print order ORDER again, marked CÓPIA
  reprint --since TIME  print every order since TIME again, marked CÓPIA
  test             print a test ticket: the printer, the paper's width,
                   every accented letter and a ruler of the columns
  status           say what is printed, what waits, and the printer's state;
                   it only reads, and makes no state file
TIME is "YYYY-MM-DD HH:MM[:SS]", or "HH:MM[:SS]" for today, in local time.

Options:
  --printer URI    the printer, needed by every command but status;
                   MESNET_PRINTER when not given:
                     tcp://HOST[:PORT]  a network printer's raw port
                                        (9100 by default)
                     file:PATH          a device file, e.g. file:/dev/usb/lp0
                     cups:QUEUE         a raw CUPS queue
  --paper MM       the paper's width: 80 (48 columns, the default) or 58
                   (32 columns)
  --columns N      columns of a line: 32, 42 or 48 (some 80 mm printers
                   print 42)
  --no-status      never ask a network printer its real-time status, for
                   a printer that does not answer DLE EOT
  --journal FILE   the journal to read; by default the radio link's own:
                   MESNET_JOURNAL when set, else
                   $XDG_STATE_HOME/mesnet/orders.sqlite3, where
                   XDG_STATE_HOME defaults to ~/.local/state
  --state FILE     the printer's own record of what it printed; by default
                   MESNET_PRINTER_STATE when set, else
                   $XDG_STATE_HOME/mesnet/order-printer.sqlite3
                   (order-printer-NAME.sqlite3 with --station NAME)
  --station NAME   print only the part of each order that the station
                   NAME makes, under the station's name and a line naming
                   the other stations with a part ("também: bar"); an
                   order with nothing for it prints nothing here. Run one
                   order-printer per station, each with its printer
  --stations FILE  the stations file; by default MESNET_STATIONS when set,
                   else $XDG_CONFIG_HOME/mesnet/stations.conf, where
                   XDG_CONFIG_HOME defaults to ~/.config. Read again
                   before each order: a change holds from the next order
                   the base accepts, the same on every station's printer
                   (stations-history.sqlite3 beside the journal)
  -h, --help       show this text and exit
  --version        show the version and exit

Text is printed in code page 860 (Portuguese), selected with ESC t 3 at
the start of every ticket; a character it lacks prints as '?'.

No ticket is lost: the state file remembers the last order printed, and
"run" prints every order after it, also after a crash, a restart or while
the printer was off (a new state file starts after the latest order in
the journal). A ticket that was being sent when the program ended, or
when the printer failed, may be on paper already: it is printed again
marked REIMPRESSÃO, never silently twice. Over a network printer's
two-way connection, the printer's real-time status (DLE EOT) is asked
before each ticket and after it, so paper out, an open cover and an
offline printer are known; otherwise a connection that fails tells. Such
trouble is reported once on standard error, in the system log and on the
desktop, and once when it is over; the tickets wait meanwhile, and the
printer is tried again after a pause that grows to 5 seconds.

Exit status:
  0  done ("run": stopped by SIGTERM or SIGINT)
  2  bad command line
  3  the journal, the state file or the stations file cannot be used
     (or it names no such station; status: also when it could say the
     rest), or another order-printer uses the state file
  4  the printer did not take the ticket (reprint, test), or is not
     ready (status, with a journal it can use)
)";

} // namespace

// The view points into a string literal, which lives as long as the program, so callers may keep
// it without copying. The text ends with a line break of its own and can be written out as it is.
std::string_view usageText() {
    return usage;
}

} // namespace order_printer
