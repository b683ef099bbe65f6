/*
 * Reduces three status bytes to one PrinterState, naming only the first trouble found: malformed
 * bytes, then paper, cover, printer error and plain offline.
 */
#include "tools/order_printer/real_time_status.h"

#include <cstdio>

#include "tools/order_printer/escpos.h"

namespace order_printer {

PrinterState realTimeState(uint8_t printer, uint8_t offlineCause, uint8_t paper) {
    for (const uint8_t byte : {printer, offlineCause, paper})
        if ((byte & escpos::kStatusFixedMask) != escpos::kStatusFixedBits) {
            char detail[48];
            std::snprintf(detail, sizeof detail, "status bytes %02x %02x %02x", printer,
                          offlineCause, paper);
            return {Problem::Failed, detail};
        }
    if ((paper & escpos::kPaperEnd) != 0 || (offlineCause & escpos::kStoppedAtPaperEnd) != 0)
        return {Problem::PaperOut, {}};
    if ((offlineCause & escpos::kCoverOpen) != 0)
        return {Problem::CoverOpen, {}};
    if ((offlineCause & escpos::kPrinterError) != 0)
        return {Problem::Offline, "printer error"};
    // Tested last because it gives no cause; the checks above name one when they can.
    if ((printer & escpos::kPrinterOffline) != 0)
        return {Problem::Offline, {}};
    return {};
}

} // namespace order_printer
