/*
 * Writes each report to stderr on the calling thread, then to the system log and the desktop,
 * which tell() leaves to a worker thread. Copies of the reports pass through a queue under its
 * mutex; the worker takes them out one by one and delivers them unlocked. Destruction lets it
 * empty the queue before joining it.
 */
#include "link/report/report_channel.h"

#include <syslog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "link/report/desktop_notice.h"

namespace mesnet::report {
namespace {

// Long enough for a notification service that is slow to start; the queue's
// thread alone waits for it.
constexpr std::chrono::milliseconds kDesktopTimeout{1500};

} // namespace

// The mutex guards `waiting`, `stopping` and the start of `thread`.
struct ReportChannel::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Report> waiting;
    bool stopping = false;
    std::thread thread;
};

ReportChannel::ReportChannel(std::string program, std::string app)
    : program_(std::move(program))
    , app_(std::move(app))
    , queue_(std::make_unique<Queue>()) {}

ReportChannel::~ReportChannel() {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_one();
    // There is no thread to join when tell() was never called.
    if (queue_->thread.joinable())
        queue_->thread.join();
}

void ReportChannel::tell(const Report& report) {
    writeLine(report);
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->waiting.push_back(report);
        if (!queue_->thread.joinable())
            queue_->thread = std::thread([this] { run(); });
    }
    queue_->wake.notify_one();
}

// Bypasses the queue, so it may overtake reports that tell() left waiting.
void ReportChannel::tellNow(const Report& report) {
    writeLine(report);
    deliver(report);
}

void ReportChannel::run() {
    std::unique_lock lock(queue_->mutex);
    for (;;) {
        queue_->wake.wait(lock, [this] { return queue_->stopping || !queue_->waiting.empty(); });
        if (queue_->waiting.empty())
            return; // stopping, with everything delivered
        const Report next = std::move(queue_->waiting.front());
        queue_->waiting.pop_front();
        // Unlocked during delivery, so tell() can queue more while the desktop is slow.
        lock.unlock();
        deliver(next);
        lock.lock();
    }
}

void ReportChannel::writeLine(const Report& report) const {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), report.line.c_str());
    std::fflush(stderr);
}

void ReportChannel::deliver(const Report& report) const {
    // The texts are arguments, so a "%" in a report is not read as a format.
    syslog(LOG_USER | (report.failure ? LOG_ERR : LOG_NOTICE), "%s: %s", program_.c_str(),
           report.line.c_str());
    showOnDesktop({app_, report.summary, report.body, report.failure}, kDesktopTimeout);
}

} // namespace mesnet::report
