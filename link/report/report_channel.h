// How a program of this system tells a person that something went wrong, or
// works again, when nobody may be watching its terminal: the radio link
// (inside the console) and the order printer both report through one of
// these. Each report goes to stderr at once, and to the system log (journald
// takes it from syslog) and the desktop (desktop_notice.h) through a queue
// served by a thread of its own: a slow or absent notification service (a
// desktop call may wait up to 1.5 s) never holds up the thread that reports,
// above all the one that acknowledges orders or prints tickets.
#pragma once

#include <memory>
#include <string>

namespace mesnet::report {

struct Report {
    // Trouble: an error in the log, and urgent on the desktop, which keeps it
    // until it is read. Otherwise (trouble over) a notice, of normal urgency.
    bool failure = false;
    std::string line;    // stderr and the system log, after the program's prefix
    std::string summary; // the desktop's title
    std::string body;    // the desktop's text
};

class ReportChannel {
public:
    // `program` starts each line on stderr and in the log ("PROGRAM: LINE");
    // `app` names the sender on the desktop. No openlog: its name and facility
    // belong to the whole process, and a library that set them would relabel
    // its host program's own messages; the facility (user) goes with each
    // message instead.
    ReportChannel(std::string program, std::string app);
    // Delivers what is still queued, then stops the thread.
    ~ReportChannel();
    ReportChannel(const ReportChannel&) = delete;
    ReportChannel& operator=(const ReportChannel&) = delete;

    // Writes the line to stderr, queues the log and the desktop, and returns.
    // The queue's thread starts at the first report and delivers in order.
    void tell(const Report& report);

    // As tell, but delivered before returning: for a caller that is not a
    // thread the system waits on and may end the process next.
    void tellNow(const Report& report);

private:
    struct Queue;
    void run(); // the queue's thread
    void writeLine(const Report& report) const;
    void deliver(const Report& report) const;

    std::string program_;
    std::string app_;
    std::unique_ptr<Queue> queue_;
};

} // namespace mesnet::report
