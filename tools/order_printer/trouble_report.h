// Tells a person when the printer (or the journal) stops working and when
// it works again: once when the trouble starts, again only when its kind
// changes (off, then paper out), and once when it is over, never once per
// retry.
// Where it is told is the sink's business (report_sinks.h).
#pragma once

#include <functional>
#include <string>

namespace order_printer {

struct Report {
    bool failure = false; // true: trouble starts or changes; false: it is over
    std::string subject;  // "printer tcp://...:9100", "journal"
    std::string text;     // what is wrong, or that it works again
};

using ReportSink = std::function<void(const Report&)>;

class TroubleReport {
public:
    TroubleReport(std::string subject, std::string whileFailing, ReportSink sink);
    // `reason` describes the trouble; told when `kind` differs from the
    // kind last told (a printer that is off may first fail to answer, then
    // refuse connections: one kind of trouble).
    void failing(const std::string& kind, const std::string& reason);
    // Told once after failing.
    void working();
    bool isFailing() const { return !current_.empty(); }

private:
    std::string subject_;
    std::string whileFailing_;
    ReportSink sink_;
    std::string current_;
};

} // namespace order_printer
