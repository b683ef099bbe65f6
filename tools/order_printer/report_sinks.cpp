#include "tools/order_printer/report_sinks.h"

namespace order_printer {
namespace {

constexpr const char* kProgram = "order-printer";
// The title each desktop notice shows; the text is the report's.
constexpr const char* kTroubleTitle = "Impressora de talões";

} // namespace

SystemReports::SystemReports()
    : channel_(kProgram, kProgram) {}

void SystemReports::tell(const Report& report) {
    const std::string line = report.subject + ": " + report.text;
    channel_.tell({report.failure, line, kTroubleTitle, line});
}

} // namespace order_printer
