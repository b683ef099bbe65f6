/*
 * Hands the environment, the overriding variable and the default relative path to paths::userFile.
 */
#include "link/journal/journal_path.h"

namespace mesnet::journal {

std::string journalPath(const Environment& environment) {
    return paths::userFile(environment, kJournalVariable, paths::kStateFolder,
                           "mesnet/orders.sqlite3");
}

} // namespace mesnet::journal
