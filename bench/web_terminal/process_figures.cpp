#include "bench/web_terminal/process_figures.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace web_bench {
namespace {

// The number after "Name:" in a /proc file of "Name: value kB" lines.
long fieldKb(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size()));
    return 0;
}

std::string procFile(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

} // namespace

long residentKb(pid_t pid) {
    return fieldKb(procFile(pid, "status"), "VmRSS:");
}

long proportionalKb(pid_t pid) {
    return fieldKb(procFile(pid, "smaps_rollup"), "Pss:");
}

double cpuSeconds(pid_t pid) {
    std::ifstream in(procFile(pid, "stat"));
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may
    // hold spaces: state is field 3, utime 14 and stime 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int field = 3; field < 14; ++field)
        fields >> skip;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace web_bench
