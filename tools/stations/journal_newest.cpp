/*
 * Wraps a journal follower in a callback that gives the newest order's number, provided the
 * journal is still the one asked about.
 */
#include "tools/stations/journal_newest.h"

#include <algorithm>
#include <exception>
#include <string>

namespace stations {

StationsHistory::NewestOrder newestOrderIn(mesnet::journal::JournalFollower& journal) {
    return [&journal](StationsHistory::JournalKey key) -> std::optional<int64_t> {
        mesnet::journal::FollowPosition end;
        try {
            end = journal.end();
        } catch (const std::exception& error) {
            throw HistoryError(std::string("the journal's newest order cannot be read: ") +
                               error.what());
        }
        // A journal that has no key matches only an empty `key`; any other difference answers none
        // instead of another journal's number.
        const bool same = end.journal ? std::ranges::equal(*end.journal, key) : key.empty();
        return same ? std::optional<int64_t>(end.lastId) : std::nullopt;
    };
}

} // namespace stations
