#pragma once
// Runs a piece of a test in a forked child with its output redirected, a
// time limit and a memory cap, so that a crash, a hang or a runaway load
// cannot take the test process (or the machine's memory) with it.
//
// fork() copies only the calling thread: a lock or allocator state held by
// another thread at that moment would stay held in the child forever. So a
// child is only started while the test process has no other thread.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "intake/AddressSanitizerBuild.h"

namespace child_process_test {

struct ChildLimits {
    long memoryKb = 1024L * 1024;  // address space cap (resident size under the address sanitizer)
    unsigned seconds = 30;
    std::string stderrPath;  // empty: standard error is discarded
};

struct ChildResult {
    enum class Kind { Exited, Signalled, OutOfMemory, NotStarted };
    Kind kind = Kind::NotStarted;
    int code = 0;  // exit status or signal
    std::string how;
    // Processor time of the child and of the processes it waited for: what a
    // bound on the work done may check, as it does not grow with the load of
    // the machine (the wall time does; `seconds` bounds it as a hang).
    double processorSeconds = 0;

    bool exitedWith(int status) const { return kind == Kind::Exited && code == status; }
};

// A /proc/self/status (or /proc/PID/status) value in its own unit.
inline long statusValue(const std::string& statusFile, const std::string& key)
{
    std::ifstream status(statusFile);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return 0;
}

inline long threadsInThisProcess() { return statusValue("/proc/self/status", "Threads"); }

// Runs body in a child; its return value becomes the child's exit status.
inline ChildResult runInChild(const std::function<int()>& body, const ChildLimits& limits)
{
    ChildResult result;
    const long threads = threadsInThisProcess();
    if (threads != 1) {
        result.how = "not forked: " + std::to_string(threads) + " threads are running";
        return result;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        result.how = "fork failed";
        return result;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const int errors = limits.stderrPath.empty()
                               ? null
                               : open(limits.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errors, 2);
        // The address sanitizer reserves far more address space than any
        // cap; there the parent watches the resident size instead.
        if (!kAddressSanitizer) {
            const rlim_t bytes = rlim_t(limits.memoryKb) * 1024;
            const rlimit cap{bytes, bytes};
            setrlimit(RLIMIT_AS, &cap);
        }
        alarm(limits.seconds);
        _exit(body());
    }
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    int waitStatus = 0;
    bool stopped = false;
    rusage usage{};
    while (wait4(child, &waitStatus, WNOHANG, &usage) == 0) {
        if (!stopped && statusValue(status, "VmRSS") > limits.memoryKb) {
            kill(child, SIGKILL);
            stopped = true;
        }
        usleep(10000);
    }
    result.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (stopped) {
        result.kind = ChildResult::Kind::OutOfMemory;
        result.how = "more than " + std::to_string(limits.memoryKb / 1024) + " MB of memory";
    } else if (WIFEXITED(waitStatus)) {
        result.kind = ChildResult::Kind::Exited;
        result.code = WEXITSTATUS(waitStatus);
        result.how = "exit status " + std::to_string(result.code);
    } else {
        result.kind = ChildResult::Kind::Signalled;
        result.code = WTERMSIG(waitStatus);
        result.how = "signal " + std::to_string(result.code) + (result.code == SIGALRM ? " (time limit)" : "");
    }
    return result;
}

}  // namespace child_process_test
