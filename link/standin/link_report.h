// How the link tells a person what went wrong: the console ignores the
// library's results, so the library itself reports a link that cannot open
// and a journal that stops (or starts again) taking commits. Each report goes
// to stderr at once, and to the system log and the desktop through the
// report channel's queue (link/report/report_channel.h), so the network
// thread that acknowledges orders never waits for a desktop.
#ifndef MESNET_STANDIN_LINK_REPORT_H
#define MESNET_STANDIN_LINK_REPORT_H

#include <atomic>
#include <string>

namespace mesnet::base {

// The link could not open; `reason` says why, in one sentence.
void reportOpenFailure(const std::string& reason);

// A problem while the link runs.
void reportRunningProblem(const std::string& text);

// An error caught and survived inside the link (the network thread goes on):
// told once for each distinct reason, however often it happens.
void reportInternalError(const std::string& reason);

// Says when the journal stops taking commits, and when it takes them again:
// once each, not once per failed commit.
class JournalHealth {
public:
    void failed(const char* reason);
    void recovered();

private:
    std::atomic<bool> failing_{false};
};

} // namespace mesnet::base

#endif
