#include "journal_path.h"

namespace mesnet::journal {

std::string defaultJournalPath(const Environment& environment) {
    const char* state = environment("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules say.
    if (state && state[0] == '/')
        return std::string(state) + "/mesnet/orders.sqlite3";
    const char* home = environment("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/mesnet/orders.sqlite3";
    return {};
}

std::string journalPath(const Environment& environment) {
    const char* named = environment(kJournalVariable);
    return named && *named ? std::string(named) : defaultJournalPath(environment);
}

} // namespace mesnet::journal
