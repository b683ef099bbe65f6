/*
 * Holds a key file's contents twice: the table as read, for comparing, and the frame keys built
 * from it, which find() hands out. refresh() compares file stamps first and reads only on a
 * difference, then lists the changed terminals before load() replaces both tables. Neither table
 * changes when the read throws a KeyError.
 */
#include "link/standin/key_ring.h"

#include <sys/stat.h>

#include "link/keys/key_file.h"
#include "link/standin/link_report.h"

namespace mesnet::base {

KeyRing::KeyRing(std::string path)
    : path_(std::move(path)) {
    if (path_.empty())
        return;
    // Stamped before the read: a file replaced in between then differs from the stamp at the next
    // refresh() and is read again.
    stamp_ = stampOf(path_);
    present_ = stamp_.exists;
    load(keys::readKeyFile(path_));
}

const protocol::FrameKey* KeyRing::find(int32_t terminal) const {
    auto it = keys_.find(terminal);
    return it == keys_.end() ? nullptr : &it->second;
}

std::vector<int32_t> KeyRing::refresh() {
    if (path_.empty())
        return {};
    const Stamp now = stampOf(path_);
    if (now == stamp_)
        return {};
    keys::KeyTable table;
    try {
        table = keys::readKeyFile(path_);
    } catch (const keys::KeyError& e) {
        if (!failing_)
            reportRunningProblem(std::string("key file: ") + e.what() +
                                 "; the keys read before stay in use");
        // stamp_ keeps its old value, so the next refresh() tries again while the file still
        // differs.
        failing_ = true;
        return {};
    }
    if (failing_)
        reportRunningProblem("key file can be read again");
    failing_ = false;
    stamp_ = now;
    std::vector<int32_t> changed;
    // Only the old table is walked, so a newly added terminal is not listed.
    for (const auto& [terminal, key] : secrets_) {
        const auto it = table.find(terminal);
        if (it == table.end() || !(it->second == key))
            changed.push_back(terminal);
    }
    load(std::move(table));
    return changed;
}

KeyRing::Stamp KeyRing::stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void KeyRing::load(keys::KeyTable table) {
    // Pointers from find() end here, so none may be kept across a refresh().
    keys_.clear();
    for (const auto& [terminal, key] : table)
        keys_.emplace(terminal, protocol::FrameKey(key.bytes()));
    secrets_ = std::move(table);
}

} // namespace mesnet::base
