#include "link/standin/link_report.h"

#include <syslog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "link/standin/desktop_notice.h"

namespace mesnet::base {
namespace {

// Long enough for a notification service that is slow to start; the
// reporting thread alone waits for it.
constexpr std::chrono::milliseconds kDesktopTimeout{1500};

enum class Kind { Failure, Recovery };

struct Report {
    Kind kind;
    std::string line;    // for the system log
    const char* summary; // the desktop's title
    std::string body;
};

void deliver(const Report& report) {
    // No openlog: its name and facility belong to the whole process, and a
    // library that set them would relabel the host program's own messages,
    // with no way to put them back. The facility goes with each message
    // instead, and the prefix names the link.
    syslog(LOG_USER | (report.kind == Kind::Failure ? LOG_ERR : LOG_NOTICE), "mesnet: %s",
           report.line.c_str());
    showOnDesktop({report.summary, report.body, report.kind == Kind::Failure}, kDesktopTimeout);
}

// The reports waiting for the system log and the desktop, and the thread
// that delivers them in order, made at the first report. It lives as long
// as the process, so that the network thread may report until its very end
// whatever order static objects are destroyed in; reports still waiting
// when the process ends are lost to the log and the desktop, not to stderr.
class ReportQueue {
public:
    void push(Report report) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(report));
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !waiting_.empty(); });
            Report report = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            deliver(report);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Report> waiting_;
    std::thread thread_;
};

ReportQueue& queue() {
    static ReportQueue* reports = new ReportQueue; // never destroyed: see above
    return *reports;
}

// `line` goes to stderr at once and to the system log as it is; the desktop
// shows `summary` over `body`. `now`: delivered before returning, for a
// caller that is not the network thread and may end the process next.
enum class When { Queued, Now };
void tell(Kind kind, const std::string& line, const char* summary, const std::string& body,
          When when = When::Queued) {
    std::fprintf(stderr, "mesnet: %s\n", line.c_str());
    if (when == When::Now)
        deliver({kind, line, summary, body});
    else
        queue().push({kind, line, summary, body});
}

constexpr const char* kLinkClosed = "Ligação rádio fechada";
constexpr const char* kLink = "Ligação rádio";
constexpr const char* kJournal = "Diário de pedidos";

// Distinct internal errors told so far; a bounded number, so that an error
// whose text varies cannot fill the memory or the log.
constexpr std::size_t kInternalReasonsTold = 32;

} // namespace

void reportOpenFailure(const std::string& reason) {
    // radio_init's caller, which may end right after: told before returning.
    tell(Kind::Failure, reason + "; the link stays closed", kLinkClosed, reason, When::Now);
}

void reportRunningProblem(const std::string& text) {
    tell(Kind::Failure, text, kLink, text);
}

void reportInternalError(const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard lock(mutex);
        if (told.size() >= kInternalReasonsTold || !told.insert(reason).second)
            return;
    }
    const std::string text = "internal error: " + reason + "; the link goes on";
    tell(Kind::Failure, text, kLink, text);
}

void JournalHealth::failed(const char* reason) {
    if (!failing_.exchange(true)) {
        const std::string text = std::string("order journal: ") + reason +
                                 "; orders are neither acknowledged nor taken until it works again";
        tell(Kind::Failure, text, kJournal, text);
    }
}

void JournalHealth::recovered() {
    if (failing_.exchange(false)) {
        const std::string text = "order journal works again";
        tell(Kind::Recovery, text, kJournal, text);
    }
}

} // namespace mesnet::base
