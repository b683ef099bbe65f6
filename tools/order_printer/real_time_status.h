// What the three real-time status bytes a printer answers to DLE EOT 1, 2
// and 4 say, in the order they are asked.
#pragma once

#include <cstdint>

#include "tools/order_printer/printer.h"

namespace order_printer {

PrinterState realTimeState(uint8_t printer, uint8_t offlineCause, uint8_t paper);

} // namespace order_printer
