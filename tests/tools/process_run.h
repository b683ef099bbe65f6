// Runs a program as a process of its own to its end, for tests of what it
// prints and its exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProcessRun {
    int status = -1; // the exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args`, standard input empty, in this process's
// environment with each of `environment` set to its value.
ProcessRun runProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment = {});
