// A program run as a child process with its stdin, stdout and stderr on
// pipes: the test writes commands, waits for lines, sends signals and waits
// for the exit. A child still running when the object goes (a test that
// failed half-way) is killed and reaped, so no test leaves a process behind.
#ifndef TESTS_LINK_CRASH_CHILD_PROCESS_H
#define TESTS_LINK_CRASH_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace crash_test {

// The lines one pipe carries, gathered by a thread of its own until the
// writer closes it.
class LineCapture {
public:
    explicit LineCapture(int fd); // takes the descriptor
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    using Condition = std::function<bool(const std::vector<std::string>& lines)>;
    // Waits until the lines meet the condition; false when the pipe closed
    // or the timeout passed first.
    bool waitFor(const Condition& condition, std::chrono::milliseconds timeout);
    // Waits until the writer has closed the pipe.
    bool waitClosed(std::chrono::milliseconds timeout);

    std::vector<std::string> lines() const;
    std::string text() const; // the lines joined, for failure messages

private:
    void read();

    int fd_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string partial_;
    bool closed_ = false;
    std::thread reader_;
};

// How a child ended, from waitpid.
struct Exit {
    int status = 0;
    bool exited() const;
    int code() const;   // when exited()
    int signal() const; // when ended by a signal
    std::string describe() const;
};

class ChildProcess {
public:
    // Starts `program` with `arguments` and the test's environment with
    // `environment` set on top. Throws std::system_error when it cannot.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    LineCapture& out() { return *out_; }
    LineCapture& err() { return *err_; }

    void write(const std::string& line); // a line to stdin; the newline is added
    void signal(int number);
    // Waits for the child to end; nothing when it still runs at the timeout.
    std::optional<Exit> waitExit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::optional<Exit> exit_;
    std::optional<LineCapture> out_;
    std::optional<LineCapture> err_;
};

} // namespace crash_test

#endif
