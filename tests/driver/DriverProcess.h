#pragma once
// Runs the measuring driver as a program, its output in files, and tells
// how it ended.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace driver_test {

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct DriverRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out, err;
};

// Runs the driver with `args` (the driver's own path first); its standard
// output and error go to files in `scratch`. addressSpaceKb > 0 caps the
// driver's address space; `environment` adds NAME=VALUE variables; a
// `workingDirectory` is the folder it runs in (else the test's own).
inline DriverRun runDriverProgram(const std::filesystem::path& scratch, std::vector<std::string> args,
                                  long addressSpaceKb = 0, std::vector<std::string> environment = {},
                                  const std::filesystem::path& workingDirectory = {})
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (scratch / "stdout").string(), errPath = (scratch / "stderr").string();

    DriverRun run;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        for (std::string& variable : environment) putenv(variable.data());
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(125);
        if (addressSpaceKb > 0) {
            const rlim_t bytes = rlim_t(addressSpaceKb) * 1024;
            const rlimit cap{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

}  // namespace driver_test
