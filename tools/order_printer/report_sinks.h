// Where the program's reports go: the report channel the radio link also
// uses (link/report/report_channel.h), so standard error at once, and the
// system log and a notification on the user's desktop from a thread of its
// own, so printing never waits for them.
#pragma once

#include "link/report/report_channel.h"
#include "tools/order_printer/trouble_report.h"

namespace order_printer {

class SystemReports {
public:
    SystemReports();

    // "SUBJECT: TEXT" on every channel; the desktop titles it as the ticket
    // printer's.
    void tell(const Report& report);
    ReportSink sink() {
        return [this](const Report& report) { tell(report); };
    }

private:
    mesnet::report::ReportChannel channel_; // sends what is queued before it goes
};

} // namespace order_printer
