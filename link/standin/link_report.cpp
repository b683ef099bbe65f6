#include "link/standin/link_report.h"

#include <mutex>
#include <set>

#include "link/report/report_channel.h"

namespace mesnet::base {
namespace {

using report::Report;

// The channel lives as long as the process, so that the network thread may
// report until its very end whatever order static objects are destroyed in;
// reports still queued when the process ends are lost to the log and the
// desktop, not to stderr.
report::ReportChannel& channel() {
    static auto* reports = new report::ReportChannel("mesnet", "Bar console"); // never destroyed
    return *reports;
}

// `line` goes to stderr at once and to the system log as it is; the desktop
// shows `summary` over `body`. `now`: delivered before returning, for a
// caller that is not the network thread and may end the process next.
enum class Kind { Failure, Recovery };
enum class When { Queued, Now };
void tell(Kind kind, const std::string& line, const char* summary, const std::string& body,
          When when = When::Queued) {
    const Report report{kind == Kind::Failure, line, summary, body};
    if (when == When::Now)
        channel().tellNow(report);
    else
        channel().tell(report);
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
