// A printer behind a device file, such as a USB printer's /dev/usb/lp0:
// one-way as far as ESC/POS goes, but the kernel's printer driver tells
// paper out and offline (LPGETSTATUS), which is asked where the file is a
// character device. A regular file (for tests) takes the bytes as they come
// and is synced after each ticket.
#pragma once

#include "tools/order_printer/printer.h"

namespace order_printer {

std::unique_ptr<PrinterConnection> filePrinter(const PrinterAddress& address);

} // namespace order_printer
