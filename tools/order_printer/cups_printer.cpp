/*
 * Sends tickets to a CUPS queue as raw jobs and reports the queue's condition. prepare turns any
 * problem found by state into a PrinterError. send creates a job, streams the ticket into it as a
 * single document and finishes it; a failure after the job exists goes through abandon, which
 * cancels it and throws. The calls use the default server connection, and the object itself holds
 * just the queue's name.
 */
#include "tools/order_printer/cups_printer.h"

#include <cups/cups.h>

#include <string_view>

namespace order_printer {
namespace {

// IPP's printer-state: 3 idle, 4 processing, 5 stopped.
constexpr std::string_view kStopped = "5";

// A destination from cupsGetNamedDest must be released by CUPS, which frees its options too; the
// count is 1 because it is a single one.
struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};

class CupsPrinter : public PrinterConnection {
public:
    explicit CupsPrinter(std::string queue)
        : queue_(std::move(queue)) {}

    void prepare() override {
        const PrinterState now = state();
        if (now.problem != Problem::None)
            throw PrinterError(now);
    }

    void send(std::span<const uint8_t> ticket) override {
        const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), "ticket", 0, nullptr);
        // Job number 0 means that none was created, so there is nothing to cancel.
        if (job == 0)
            throw PrinterError({Problem::Failed, cupsLastErrorString()});
        // The final 1 marks this as the job's last document. HTTP_STATUS_CONTINUE means that the
        // server is ready for the data.
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job, "ticket", CUPS_FORMAT_RAW,
                              1) != HTTP_STATUS_CONTINUE)
            abandon(job);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(ticket.data()),
                                 ticket.size()) != HTTP_STATUS_CONTINUE) {
            // Ends the request still open on the shared connection before abandon sends another
            // one over it.
            cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str());
            abandon(job);
        }
        if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) != IPP_STATUS_OK)
            abandon(job);
    }

    PrinterState state() override {
        std::unique_ptr<cups_dest_t, DestFree> dest(
            cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue_.c_str(), nullptr));
        if (!dest)
            return {Problem::Unreachable, "CUPS queue " + queue_ + ": " + cupsLastErrorString()};
        // These pointers refer into `dest`, so their text is copied into the messages before it is
        // freed. An attribute the queue does not report is null and counts as no problem.
        const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
        const char* reasons =
            cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
        const char* accepting =
            cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
        if (accepting != nullptr && std::string_view(accepting) == "false")
            return {Problem::Offline, "CUPS queue " + queue_ + " does not accept jobs"};
        if (state != nullptr && state == kStopped)
            return {Problem::Offline, "CUPS queue " + queue_ + " is stopped" +
                                          (reasons ? std::string(": ") + reasons : "")};
        return {};
    }

private:
    [[noreturn]] void abandon(int job) {
        // Copied before the cancel, which is a request of its own and replaces CUPS's last error.
        const std::string why = cupsLastErrorString();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job, 0);
        throw PrinterError({Problem::Failed, "CUPS: " + why});
    }

    std::string queue_;
};

} // namespace

std::unique_ptr<PrinterConnection> cupsPrinter(const PrinterAddress& address) {
    return std::make_unique<CupsPrinter>(address.target);
}

} // namespace order_printer
