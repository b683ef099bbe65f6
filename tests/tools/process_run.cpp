/*
 * Starts a program with posix_spawn, waits for it to end and hands back its exit status and what
 * it wrote. Standard output and error are redirected to two files in a temporary folder, which are
 * read after the wait. The helpers build the changed environment and the null-ended pointer arrays
 * that the spawn call takes.
 */
#include "process_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "temp_dir.h"

extern char** environ;

namespace {

// Inherited entries with a changed name are left out before the new values are added, so no name
// appears twice with the old value first.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!changes.contains(entry.substr(0, entry.find('='))))
            out.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        out.push_back(name + "=" + value);
    return out;
}

// The pointers refer into `strings`, which must outlive their use and stay unchanged; the null
// marks the end of the array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace

ProcessRun runProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment) {
    // The output goes to files, read once the program has ended: no pipe
    // can fill up and stall it.
    const test_support::TempDir folder;
    const std::string out = folder.file("out");
    const std::string err = folder.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // By convention the first argument is the program itself.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environmentWith(environment);
    pid_t pid = 0;
    // The program is given as a path; PATH is not searched. The call returns its error number
    // instead of setting errno. Both pointer arrays are temporaries that last until the call has
    // returned.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers(argv).data(),
                                    pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + program);

    int status = 0;
    // A signal can interrupt the wait, which is then simply begun again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(err)};
}
