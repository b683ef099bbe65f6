// A network receipt printer's raw port: bytes go straight to the printer,
// and its answers to real-time status requests come back on the same
// connection, which is kept open between tickets.
#pragma once

#include "tools/order_printer/printer.h"

namespace order_printer {

std::unique_ptr<PrinterConnection> tcpPrinter(const PrinterAddress& address,
                                              const ConnectionOptions& options);

} // namespace order_printer
