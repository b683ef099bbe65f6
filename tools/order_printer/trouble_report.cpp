/*
 * Remembers the kind of trouble last told, so that repeated failures reach the sink once.
 */
#include "tools/order_printer/trouble_report.h"

namespace order_printer {

TroubleReport::TroubleReport(std::string subject, std::string whileFailing, ReportSink sink)
    : subject_(std::move(subject))
    , whileFailing_(std::move(whileFailing))
    , sink_(std::move(sink)) {}

void TroubleReport::failing(const std::string& kind, const std::string& reason) {
    // An empty `current_` means all is well, so `kind` must not be empty: such a failure would go
    // untold.
    if (kind == current_)
        return;
    current_ = kind;
    sink_({true, subject_, reason + whileFailing_});
}

void TroubleReport::working() {
    if (current_.empty())
        return;
    current_.clear();
    sink_({false, subject_, "works again"});
}

} // namespace order_printer
