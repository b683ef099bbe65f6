/*
 * Reads a printer's address from its text form, writes it back, and puts a printer's state into
 * words. The prefix decides the kind of address, and a text that fits no form gives an empty
 * result with the reason in `why`. PrinterError builds its message from the state's wording, so a
 * change there also changes what a failed print says.
 */
#include <charconv>

#include "tools/order_printer/printer.h"

namespace order_printer {

std::optional<PrinterAddress> parsePrinterAddress(std::string_view text, std::string& why) {
    const auto after = [&](std::string_view scheme) { return text.substr(scheme.size()); };
    PrinterAddress address;
    if (text.starts_with("tcp://")) {
        std::string_view rest = after("tcp://");
        if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
            const std::string_view port = rest.substr(colon + 1);
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            // from_chars stops at the first character that is no digit, so "91x" parses as 91 and
            // only the check of `end` refuses it. The range is checked before the cast to 16 bits,
            // which would turn 65537 into 1.
            if (ec != std::errc() || end != port.data() + port.size() || value == 0 ||
                value > 65535) {
                why = "'" + std::string(port) + "' is not a port (1 to 65535)";
                return std::nullopt;
            }
            address.port = static_cast<uint16_t>(value);
            rest = rest.substr(0, colon);
        }
        if (rest.empty()) {
            why = "tcp:// names no host";
            return std::nullopt;
        }
        address.kind = PrinterAddress::Kind::Tcp;
        address.target = rest;
        return address;
    }
    if (text.starts_with("file:")) {
        address.kind = PrinterAddress::Kind::File;
        address.target = after("file:");
    } else if (text.starts_with("cups:")) {
        address.kind = PrinterAddress::Kind::Cups;
        address.target = after("cups:");
    } else {
        why = "'" + std::string(text) + "' is none of tcp://HOST[:PORT], file:PATH, cups:QUEUE";
        return std::nullopt;
    }
    if (address.target.empty()) {
        why = "'" + std::string(text) + "' names no " +
              (address.kind == PrinterAddress::Kind::File ? "file" : "queue");
        return std::nullopt;
    }
    return address;
}

std::string describe(const PrinterAddress& address) {
    switch (address.kind) {
    case PrinterAddress::Kind::Tcp:
        // The port is written even when it is the default, so the text parses back to an equal
        // address.
        return "tcp://" + address.target + ":" + std::to_string(address.port);
    case PrinterAddress::Kind::File:
        return "file:" + address.target;
    case PrinterAddress::Kind::Cups:
        return "cups:" + address.target;
    }
    return {};
}

std::string describe(const PrinterState& state) {
    const auto with = [&](const char* what) {
        return state.detail.empty() ? std::string(what)
                                    : std::string(what) + " (" + state.detail + ")";
    };
    switch (state.problem) {
    case Problem::None:
        return "ready";
    case Problem::Unreachable:
        return with("unreachable");
    case Problem::Offline:
        return with("offline");
    case Problem::PaperOut:
        return "paper out";
    case Problem::CoverOpen:
        return "cover open";
    case Problem::Failed:
        return with("not answering");
    }
    return {};
}

} // namespace order_printer
