// A CUPS queue, sent each ticket as a raw job through libcups: CUPS passes
// the bytes to the printer untouched, and keeps the job until the printer
// has it. The server is the one CUPS_SERVER or the user's client.conf names,
// else the local one.
#pragma once

#include "tools/order_printer/printer.h"

namespace order_printer {

std::unique_ptr<PrinterConnection> cupsPrinter(const PrinterAddress& address);

} // namespace order_printer
