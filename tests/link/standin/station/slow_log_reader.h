// Journals whose write-ahead log is long, and a reader that takes its time
// over it: what a console meets when it starts while another program (a
// listing, a printer) is still reading back the log a crash left, on a slow
// disk.
#ifndef STATION_TEST_SLOW_LOG_READER_H
#define STATION_TEST_SLOW_LOG_READER_H

#include <sys/types.h>

#include <string>

namespace station_test {

// Appends about `pages` pages to the journal's log in a process of its own,
// which is then killed: the log stays as long, and the next process to open
// the journal must read all of it back.
void leaveLongLog(const std::string& journal, int pages);

// Starts a process that opens the journal and reads it, reading the log
// back first at about a millisecond a frame; returns once that process has
// begun reading the log, holding SQLite's locks while it does.
class SlowLogReader {
public:
    explicit SlowLogReader(const std::string& journal);
    ~SlowLogReader(); // waits for the process to end
    SlowLogReader(const SlowLogReader&) = delete;
    SlowLogReader& operator=(const SlowLogReader&) = delete;

    bool reading() const { return reading_; }

private:
    pid_t child_ = -1;
    bool reading_ = false;
};

} // namespace station_test

#endif
