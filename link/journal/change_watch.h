// Tells a reader of the journal when the journal may have changed, without
// polling: an inotify watch on the journal's folder, for the names of the
// journal and of its write-ahead log. A commit writes the log; a journal
// made, moved away, moved back or removed changes the folder. The watch says
// only "look now": what changed is for the reader to read.
//
// Where there is no folder yet (or it went), there is nothing to watch: each
// call tries again, and says "look" once it watches, as the journal may
// have come with it. Linux only, as the link is.
#ifndef MESNET_JOURNAL_CHANGE_WATCH_H
#define MESNET_JOURNAL_CHANGE_WATCH_H

#include <chrono>
#include <string>

namespace mesnet::journal {

class ChangeWatch {
public:
    explicit ChangeWatch(const std::string& journalPath);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Readable (poll(2), POLLIN) when changed() may say true; -1 when the
    // system gave no inotify descriptor, and then changed() is always false.
    int fd() const { return fd_; }

    // Takes what the watch has seen; true when the journal's files or their
    // folder changed since the last call. Never waits.
    bool changed();

    // Waits until the watch has something to tell or `timeout` passes;
    // leaves it for changed(). A signal ends the wait early.
    void wait(std::chrono::milliseconds timeout) const;

private:
    bool watch();

    std::string folder_;
    std::string name_;
    int fd_ = -1;
    int watch_ = -1; // none while the folder cannot be watched
};

} // namespace mesnet::journal

#endif
