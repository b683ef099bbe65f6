// Runs a program to its end and keeps what it printed, for tests of a
// program's whole behaviour: its output, its messages and its exit status.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1; // the exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` in this process's environment, in which each
// variable of `environment` is set to its value, or removed when it has none.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& environment = {});

// What a new process gets: this process's environment as "NAME=value"
// strings, each variable of `changes` set to its value, or removed when it
// has none.
std::vector<std::string>
environmentWith(const std::map<std::string, std::optional<std::string>>& changes);

// The null-terminated pointer array that exec and posix_spawn take, over
// `strings`, which must outlive it.
std::vector<char*> execArray(std::vector<std::string>& strings);
