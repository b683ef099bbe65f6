#include "tools/order_printer/report_sinks.h"

#include <syslog.h>
#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace order_printer {
namespace {

constexpr const char* kProgram = "order-printer";
// Long enough for a notification service that is slow to start.
constexpr uint64_t kDesktopTimeoutUs = 1500 * 1000;

// The title each notice shows; the text is the report's.
constexpr const char* kTroubleTitle = "Impressora de talões";

// Urgency levels of a desktop notification, as its "urgency" hint takes them.
constexpr uint8_t kNormal = 1;
constexpr uint8_t kCritical = 2;

// Sends one notification to the freedesktop notification service on the
// session bus; a desktop may have none, which is no error.
void showOnDesktop(const Report& report, const std::string& body) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return;
    sd_bus_set_method_call_timeout(bus, kDesktopTimeoutUs);
    sd_bus_message* reply = nullptr;
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i",
                       kProgram, uint32_t{0}, "", kTroubleTitle, body.c_str(), 0, 1, "urgency", "y",
                       report.failure ? kCritical : kNormal, int32_t{-1});
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_close_unref(bus);
}

// Anything but printable ASCII and valid UTF-8 sequences as '?': the bus
// carries only UTF-8, and a reason may quote a file name that is not.
std::string validUtf8(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead >= 0x20 && lead < 0x7F    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        bool valid = length > 0 && at + length <= text.size();
        for (std::size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        if (valid) {
            out.append(text, at, length);
            at += length;
        } else {
            out += '?';
            ++at;
        }
    }
    return out;
}

} // namespace

struct SystemReports::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Report> desktop;
    bool stopping = false;
    std::thread thread{[this] { run(); }};

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !desktop.empty(); });
            if (desktop.empty())
                return;
            const Report report = std::move(desktop.front());
            desktop.pop_front();
            lock.unlock();
            showOnDesktop(report, validUtf8(report.subject + ": " + report.text));
            lock.lock();
        }
    }
};

SystemReports::SystemReports()
    : impl_(std::make_unique<Impl>()) {}

SystemReports::~SystemReports() {
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_one();
    impl_->thread.join();
}

void SystemReports::tell(const Report& report) {
    const std::string line = report.subject + ": " + report.text;
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    std::fflush(stderr);
    syslog(LOG_USER | (report.failure ? LOG_ERR : LOG_NOTICE), "%s: %s", kProgram, line.c_str());
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->desktop.push_back(report);
    }
    impl_->wake.notify_one();
}

} // namespace order_printer
