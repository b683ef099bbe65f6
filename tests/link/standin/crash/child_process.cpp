#include "tests/link/standin/crash/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "tests/support/run_program.h"

namespace crash_test {
namespace {

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Both ends close on exec: a child started later must not hold another
// child's pipe open.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throwSystemError("pipe2");
        read = fds[0];
        write = fds[1];
    }
};

// The child's stdin is a socket rather than a pipe, so that writing to a
// child that is gone fails with EPIPE instead of raising SIGPIPE here.
struct InputSocket {
    int read = -1;
    int write = -1;
    InputSocket() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throwSystemError("socketpair");
        read = fds[0];
        write = fds[1];
    }
};

} // namespace

LineCapture::LineCapture(int fd)
    : fd_(fd)
    , reader_([this] { read(); }) {}

LineCapture::~LineCapture() {
    reader_.join();
    ::close(fd_);
}

void LineCapture::read() {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        std::lock_guard lock(mutex_);
        if (got <= 0) {
            if (!partial_.empty())
                lines_.push_back(std::move(partial_));
            closed_ = true;
            changed_.notify_all();
            return;
        }
        partial_.append(chunk, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (auto end = partial_.find('\n'); end != std::string::npos;
             end = partial_.find('\n', start)) {
            lines_.push_back(partial_.substr(start, end - start));
            start = end + 1;
        }
        partial_.erase(0, start);
        changed_.notify_all();
    }
}

bool LineCapture::waitFor(const Condition& condition, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || condition(lines_); });
    return condition(lines_);
}

bool LineCapture::waitClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return closed_; });
}

std::vector<std::string> LineCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string LineCapture::text() const {
    std::string out;
    for (const std::string& line : lines())
        out += line + "\n";
    return out;
}

bool Exit::exited() const {
    return WIFEXITED(status);
}
int Exit::code() const {
    return WEXITSTATUS(status);
}
int Exit::signal() const {
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}
std::string Exit::describe() const {
    return exited() ? "exit " + std::to_string(code())
                    : "signal " + std::to_string(signal()) + " (" + strsignal(signal()) + ")";
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    // Everything the child needs is made before the fork: between fork and
    // exec a threaded process may only make async-signal-safe calls.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStrings = environmentWith({environment.begin(), environment.end()});
    const std::vector<char*> argv = execArray(argvStrings);
    const std::vector<char*> envp = execArray(envStrings);
    const InputSocket input;
    const Pipe output, errors;
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0)
        throwSystemError("fork");
    if (pid_ == 0) {
        // Killed with the test, should it die before it reaps this child.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(input.read, STDIN_FILENO);
        ::dup2(output.write, STDOUT_FILENO);
        ::dup2(errors.write, STDERR_FILENO);
        ::close_range(3, ~0U, 0); // the test's sockets and other pipes stay behind
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input.read);
    ::close(output.write);
    ::close(errors.write);
    in_ = input.write;
    out_.emplace(output.read);
    err_.emplace(errors.read);
}

ChildProcess::~ChildProcess() {
    if (!exit_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(in_);
    // The captures join their readers: the pipes closed with the child.
}

void ChildProcess::write(const std::string& line) {
    const std::string data = line + "\n";
    // A child that is gone leaves EPIPE, ignored: the test sees it exited.
    [[maybe_unused]] const auto sent = ::send(in_, data.data(), data.size(), MSG_NOSIGNAL);
}

void ChildProcess::signal(int number) {
    if (!exit_)
        ::kill(pid_, number);
}

std::optional<Exit> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            exit_ = Exit{status};
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return exit_;
}

} // namespace crash_test
