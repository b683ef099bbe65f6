/*
 * Picks the kind of connection from the address; of the three, only the TCP one is given the
 * connection options.
 */
#include "tools/order_printer/cups_printer.h"
#include "tools/order_printer/file_printer.h"
#include "tools/order_printer/printer.h"
#include "tools/order_printer/tcp_printer.h"

namespace order_printer {

std::unique_ptr<PrinterConnection> makeConnection(const PrinterAddress& address,
                                                  const ConnectionOptions& options) {
    switch (address.kind) {
    case PrinterAddress::Kind::Tcp:
        return tcpPrinter(address, options);
    case PrinterAddress::Kind::File:
        return filePrinter(address);
    case PrinterAddress::Kind::Cups:
        return cupsPrinter(address);
    }
    // Reached only when kind holds none of the values above. Without a default case, compilers can
    // warn about a kind added later.
    return nullptr;
}

} // namespace order_printer
