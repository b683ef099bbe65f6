/*
 * Sends tickets to a file path, opening it on first use and keeping the descriptor for later
 * calls. prepare() refuses when the driver reports trouble, send() writes the bytes, and state()
 * turns a failure to open into a returned state instead of an exception. A failed prepare() or
 * send() leaves no descriptor open, so the next call opens the path again.
 */
#include "tools/order_printer/file_printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace order_printer {
namespace {

class FilePrinter : public PrinterConnection {
public:
    explicit FilePrinter(std::string path)
        : path_(std::move(path)) {}
    ~FilePrinter() override { close(); }

    void prepare() override {
        open();
        const PrinterState now = driverState();
        if (now.problem != Problem::None) {
            close();
            throw PrinterError(now);
        }
    }

    void send(std::span<const uint8_t> ticket) override {
        open();
        std::size_t done = 0;
        while (done < ticket.size()) {
            // A write may take only part of the ticket: if 300 of 1000 bytes go, done becomes 300
            // and the next write offers the other 700. An empty ticket writes nothing.
            const ssize_t n = ::write(fd_, ticket.data() + done, ticket.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes written counts as an I/O error, since trying again might never end. The
            // error text is made before fail() closes the file, which could change errno.
            if (n <= 0)
                fail(std::strerror(n < 0 ? errno : EIO));
            done += static_cast<std::size_t>(n);
        }
        if (regular_ && ::fdatasync(fd_) != 0)
            fail(std::strerror(errno));
    }

    PrinterState state() override {
        try {
            open();
            return driverState();
        } catch (const PrinterError& e) {
            return e.state();
        }
    }

private:
    [[noreturn]] void fail(const std::string& detail) {
        close();
        throw PrinterError({Problem::Failed, detail});
    }

    // Never creates the file: a mistyped device name must not become a
    // regular file in /dev.
    void open() {
        if (fd_ >= 0)
            return;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            throw PrinterError({Problem::Unreachable, path_ + ": " + std::strerror(errno)});
        struct stat info {};
        regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
        device_ = S_ISCHR(info.st_mode);
    }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The parallel-port status bits the printer driver reports.
    PrinterState driverState() {
        int status = 0;
        // A file that is not a character device, or one that refuses the request, gives the
        // default state rather than an error.
        if (!device_ || ::ioctl(fd_, LPGETSTATUS, &status) != 0)
            return {};
        // Paper comes first, so a printer both out of paper and deselected reports PaperOut. The
        // select and error bits below work the other way round: there a clear bit means trouble.
        if ((status & LP_POUTPA) != 0)
            return {Problem::PaperOut, {}};
        if ((status & LP_PSELECD) == 0)
            return {Problem::Offline, {}};
        if ((status & LP_PERRORP) == 0)
            return {Problem::Offline, "printer error"};
        return {};
    }

    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
    bool device_ = false;
};

} // namespace

std::unique_ptr<PrinterConnection> filePrinter(const PrinterAddress& address) {
    return std::make_unique<FilePrinter>(address.target);
}

} // namespace order_printer
