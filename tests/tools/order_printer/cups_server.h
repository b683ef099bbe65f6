// A CUPS server of the test's own: cupsd in the foreground with its
// configuration, spool and logs in a temporary folder, listening on a
// loopback port of its own, so it never meets the machine's CUPS. Queues
// are added with lpadmin against it.
#pragma once

#include <memory>
#include <string>

#include "tests/link/standin/crash/child_process.h"
#include "tests/support/temp_dir.h"

namespace printer_test {

class CupsServer {
public:
    // Starts cupsd and waits until it answers. Throws std::runtime_error
    // with its log when it does not.
    CupsServer(const std::string& cupsd, const std::string& lpadmin);

    // "127.0.0.1:PORT", for CUPS_SERVER.
    const std::string& address() const { return address_; }

    // Adds an enabled raw queue (no driver: bytes pass untouched) whose
    // device is `deviceUri`, e.g. socket://127.0.0.1:9100.
    void addRawQueue(const std::string& name, const std::string& deviceUri);

    std::string log() const;

private:
    test_support::TempDir dir_;
    std::string lpadmin_;
    std::string address_;
    std::unique_ptr<crash_test::ChildProcess> cupsd_;
};

} // namespace printer_test
