#include "link/journal/change_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

namespace mesnet::journal {
namespace {

// What a commit, a checkpoint and a journal made, moved or removed do to the
// folder's entries.
constexpr uint32_t kEvents =
    IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE;

} // namespace

ChangeWatch::ChangeWatch(const std::string& journalPath) {
    const std::filesystem::path path(journalPath);
    folder_ = path.has_parent_path() ? path.parent_path().string() : ".";
    name_ = path.filename().string();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch();
}

ChangeWatch::~ChangeWatch() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ChangeWatch::watch() {
    if (fd_ < 0 || watch_ >= 0)
        return false;
    watch_ = ::inotify_add_watch(fd_, folder_.c_str(), kEvents | IN_ONLYDIR);
    return watch_ >= 0;
}

bool ChangeWatch::changed() {
    if (fd_ < 0)
        return false;
    bool seen = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t size = ::read(fd_, buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)) {
                // The folder went (or events were lost): look, and watch
                // again once it is back.
                if (event->mask & IN_IGNORED)
                    watch_ = -1;
                seen = true;
                continue;
            }
            const std::string name = event->len ? event->name : "";
            if (name == name_ || name == name_ + "-wal")
                seen = true;
        }
    }
    return watch() || seen;
}

void ChangeWatch::wait(std::chrono::milliseconds timeout) const {
    if (timeout <= std::chrono::milliseconds(0))
        return;
    if (fd_ < 0) {
        std::this_thread::sleep_for(timeout);
        return;
    }
    pollfd waitFor{fd_, POLLIN, 0};
    ::poll(&waitFor, 1, static_cast<int>(timeout.count()));
}

} // namespace mesnet::journal
