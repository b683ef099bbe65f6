/*
 * Keeps the help text as one constant and hands it out as a view, so that showing it needs no file
 * and no copy.
 */
#include "tools/terminal_keys/key_usage.h"

namespace terminal_keys {
namespace {

// The raw string keeps quotes and line breaks as typed. It starts right after the opening
// parenthesis and ends with a newline, so printing it needs no extra one. No code checks the text,
// so a change elsewhere has to be repeated here: the exit statuses follow Exit, and the add and
// remove lines follow the wording in key_commands.cpp. The key lengths follow from 32 bytes: two
// hex digits each make 64, and 256 bits at 6 per base64url character make 42.7, rounded up to 43.
// The highest terminal number is the largest std::int32_t.
constexpr std::string_view usage = R"(Usage: terminal-keys [--keys FILE] COMMAND [ARGS]

Keeps the secret keys of the order terminals: one random 256-bit key per
terminal number, in a key file that only its owner may read or write, and
gives each terminal the line it imports its key from.

Commands:
  add N [N...]     generate a new key for each terminal N from the system's
                   random source; when one of them has a key already,
                   nothing is added
    --replace      replace the key of a terminal that has one (default:
                   refuse)
    --if-missing   keep the key of a terminal that has one, and add the
                   others' (so running it again changes nothing)
  remove N         remove the key of terminal N
  list             print the numbers of the terminals that have a key, one a
                   line, in ascending order (never a key)
  export N         print the line terminal N imports its key from:
                   mesnet-key:v1:N:KEY, where KEY is the key's 32 bytes in
                   base64url without padding (43 characters)
    --qr           also draw that line as a QR code in Unicode half blocks,
                   light modules as blocks, for a dark terminal background
                   (default: the line only)
  help             show this text

Options:
  --keys FILE      the key file (default: the environment variable
                   MESNET_KEYS, else $XDG_CONFIG_HOME/mesnet/terminals.keys,
                   else $HOME/.config/mesnet/terminals.keys)
  -h, --help       show this text and exit
  --version        show the version and exit (before the command)

Terminal numbers are decimal, 1 to 2147483647.

Output of "add" and "remove", one line per terminal, on standard output:
  terminal N: key added to FILE
  terminal N: key replaced in FILE
  terminal N: key kept in FILE
  terminal N: key removed from FILE

Key file: one line per terminal, "N KEY", KEY as 64 lowercase hex digits;
lines starting with "#" and blank lines are ignored. It is refused, and left
as it is, when its group or others have any access to it: run chmod 600 on
it. It is written whole or not at all (a new file renamed over the old),
mode 0600, in folders created with mode 0700. A missing file holds no keys.

Exit status:
  0  done
  2  bad command line, or no key file named (nothing was changed)
  3  the key file is unsafe, unreadable or malformed, or cannot be written;
     add: a terminal has a key already; remove, export: the terminal has no
     key (nothing was changed)
)";

} // namespace

// The view refers to a string literal, which lasts as long as the program, so callers may keep it.
std::string_view usageText() {
    return usage;
}

} // namespace terminal_keys
