// Where the program's reports go: standard error, the system log (journald
// takes it from syslog) and a notification on the user's desktop, as the
// radio link reports its own trouble. A desktop notification may take a
// moment or never be answered, so it is sent from a thread of its own and
// printing never waits for it.
#pragma once

#include <memory>

#include "tools/order_printer/trouble_report.h"

namespace order_printer {

class SystemReports {
public:
    SystemReports();
    ~SystemReports(); // sends what is queued for the desktop, then stops
    SystemReports(const SystemReports&) = delete;
    SystemReports& operator=(const SystemReports&) = delete;

    void tell(const Report& report);
    ReportSink sink() {
        return [this](const Report& report) { tell(report); };
    }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace order_printer
