// The parent watches its child through /proc: the bytes it has read from
// any file (reading that stops is a stall), its resident memory, and, after
// the child says the library has read the scene, the time the rest takes.
// What /proc cannot tell comes through a page the two share: the bytes the
// library's decompressors hand its reader (a small compressed file is read
// whole at once, then expanded for seconds).

#include "intake/ChildSceneRead.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <system_error>

#include "core/TraceStream.h"
#include "intake/AddressSanitizerBuild.h"
#include "scene/SceneInfoSink.h"

namespace {

bool gInChild = false;
int gReadDonePipe = -1;

// Shared between the parent and its child, counted by the child.
struct ChildProgress {
    std::atomic<long long> decompressedBytes{0};  // handed to the library's reader
    std::atomic<long long> bytesNotFromFiles{0};  // read, but from no file
};
static_assert(std::atomic<long long>::is_always_lock_free, "shared between processes");
ChildProgress* gProgress = nullptr;  // in a child only

// The shared page, for one child.
class SharedProgress {
public:
    SharedProgress()
    {
        void* page = mmap(nullptr, sizeof(ChildProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) myProgress = new (page) ChildProgress;
    }
    ~SharedProgress()
    {
        if (myProgress) munmap(myProgress, sizeof(ChildProgress));
    }
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;
    ChildProgress* get() const { return myProgress; }
    long long decompressedBytes() const { return myProgress ? myProgress->decompressedBytes.load() : 0; }
    long long bytesNotFromFiles() const { return myProgress ? myProgress->bytesNotFromFiles.load() : 0; }

private:
    ChildProgress* myProgress = nullptr;
};

void noteDecompressed(long long bytes)
{
    if (gProgress && bytes > 0) gProgress->decompressedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

// The child's own exit codes, apart from the ones any program uses: any
// other ending (a signal, a sanitizer's or the library's own exit) is a fault.
constexpr int kLoaded = 40;
constexpr int kRefused = 41;
constexpr int kOutOfMemory = 42;
constexpr int kThrew = 43;

[[noreturn]] void exitOutOfMemory() { _exit(kOutOfMemory); }

// A value of a /proc/PID/status or /proc/PID/io line, in its own unit; -1
// when the file or the line is missing.
long long procValue(const std::string& file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::stoll(line.substr(n + 1));
    return -1;
}

// The size of what the reader will read: a gzip file's trailer holds its
// length (modulo 2^32); a bzip2 file holds none and is taken to expand tenfold.
long long contentBytes(const std::string& fileName)
{
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) return 0;
    const long long size = info.st_size;
    std::ifstream in(fileName, std::ios::binary);
    unsigned char head[3] = {};
    in.read(reinterpret_cast<char*>(head), 3);
    if (in.gcount() == 3 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h') return 10 * size;
    if (in.gcount() >= 2 && head[0] == 0x1F && head[1] == 0x8B && size >= 4) {
        unsigned char tail[4] = {};
        in.clear();
        in.seekg(size - 4);
        in.read(reinterpret_cast<char*>(tail), 4);
        const long long expanded = (long long)tail[0] | (long long)tail[1] << 8 | (long long)tail[2] << 16 |
                                   (long long)tail[3] << 24;
        return std::max(size, expanded);
    }
    return size;
}

long long memoryBudget(const std::string& fileName, const ChildLoadLimits& limits)
{
    const long long scaled = contentBytes(fileName) * limits.memoryBytesPerSceneByte;
    const long long physical = (long long)sysconf(_SC_PHYS_PAGES) * (long long)sysconf(_SC_PAGESIZE);
    long long budget = std::max(limits.minimumMemoryBytes, scaled);
    if (physical > 0) budget = std::min(budget, physical);
    return budget;
}

[[noreturn]] void runChild(const ChildLoad& load, long long addressSpaceCap, int readDone, ChildProgress* progress)
{
    gInChild = true;
    gReadDonePipe = readDone;
    gProgress = progress;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    // A crash ends the child by its signal, whatever handler (a
    // sanitizer's, say) the program installed.
    for (int crash : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(crash, SIG_DFL);
    if (!kAddressSanitizer && addressSpaceCap > 0) {
        const rlimit cap{rlim_t(addressSpaceCap), rlim_t(addressSpaceCap)};
        setrlimit(RLIMIT_AS, &cap);
    }
    std::set_new_handler(exitOutOfMemory);
    // The parent's trace log and statistics window are not the child's.
    gTraceStream = new TraceStream;
    gSceneInfoSink = nullptr;
    // Nothing may unwind out of the child into its copy of the caller.
    try {
        _exit(load() ? kLoaded : kRefused);
    } catch (const std::bad_alloc&) {
        _exit(kOutOfMemory);
    } catch (...) {
        _exit(kThrew);
    }
}

std::set<int> openDescriptors(const std::string& proc)
{
    std::set<int> fds;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error))
        fds.insert(std::atoi(entry.path().filename().c_str()));
    return fds;
}

// A device or FIFO the child opened itself (what it had from the parent, and
// the GPU's device, do not count): reading one never ends or never starts.
std::string openedDevice(const std::string& proc, const std::set<int>& inherited)
{
    for (int fd : openDescriptors(proc)) {
        if (inherited.count(fd)) continue;
        const std::string link = proc + "/fd/" + std::to_string(fd);
        char target[4096];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 || target[0] != '/') continue;  // pipes, sockets
        const std::string path(target, size_t(n));
        if (path == "/dev/null" || path.rfind("/dev/dri/", 0) == 0) continue;
        struct stat info {};
        if (stat(link.c_str(), &info) != 0) continue;
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)) return path;
    }
    return {};
}

std::string signalName(int signal)
{
    const char* name = strsignal(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(", ") + name : std::string());
}

}  // namespace

// The library's reader takes a gzip or bzip2 file's contents through these
// glue functions of its own, which it calls through its symbol table: the
// program's definitions come first, count what they hand over and pass on.
extern "C" int cc_bzglue_BZ2_bzRead(int* error, void* file, void* buffer, int length)
{
    using Read = int (*)(int*, void*, void*, int);
    static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "cc_bzglue_BZ2_bzRead"));
    if (!next) {
        if (error) *error = -1;  // BZ_SEQUENCE_ERROR: no library to read with
        return 0;
    }
    const int n = next(error, file, buffer, length);
    noteDecompressed(n);
    return n;
}

extern "C" int cc_zlibglue_gzread(void* file, void* buffer, unsigned int length)
{
    using Read = int (*)(void*, void*, unsigned int);
    static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "cc_zlibglue_gzread"));
    if (!next) return -1;
    const int n = next(file, buffer, length);
    noteDecompressed(n);
    return n;
}

bool inChildLoad() { return gInChild; }

void noteChildBytesNotFromFiles(long long bytes)
{
    if (gProgress && bytes > 0) gProgress->bytesNotFromFiles.fetch_add(bytes, std::memory_order_relaxed);
}

void noteChildReadDone()
{
    if (gReadDonePipe < 0) return;
    const char done = 'R';
    while (::write(gReadDonePipe, &done, 1) < 0 && errno == EINTR) {
    }
    ::close(gReadDonePipe);
    gReadDonePipe = -1;
}

std::string childLoadFault(const std::string& fileName, const ChildLoad& load, const ChildLoadLimits& limits)
{
    using Clock = std::chrono::steady_clock;
    const long long budget = memoryBudget(fileName, limits);
    // No scene reads endlessly: more than this is a device that never ends.
    const long long readCap = limits.minimumReadBytes + limits.readBytesPerSceneByte * contentBytes(fileName);
    const long long addressSpace = procValue("/proc/self/status", "VmSize");
    const long long residentKb = std::max(0LL, procValue("/proc/self/status", "VmRSS"));
    const long long addressSpaceCap = addressSpace > 0 ? addressSpace * 1024 + budget : 0;
    const SharedProgress progress;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    const std::set<int> inherited = openDescriptors("/proc/self");  // no child: the load runs in this process as before
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return {};
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        runChild(load, addressSpaceCap, pipeEnds[1], progress.get());
    }
    ::close(pipeEnds[1]);
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);

    const std::string proc = "/proc/" + std::to_string(child);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastProgress = start, readDoneAt{};
    bool readDone = false;
    long long bytesRead = -1, decompressed = 0;
    std::string stopped;  // why the child was ended, if it was
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) {
            ::close(pipeEnds[0]);
            return {};
        }
        const Clock::time_point now = Clock::now();
        char done = 0;
        if (!readDone && ::read(pipeEnds[0], &done, 1) == 1) {
            readDone = true;
            readDoneAt = now;
        }
        const long long read = procValue(proc + "/io", "rchar");
        const long long expanded = progress.decompressedBytes();
        if (read != bytesRead || expanded != decompressed) {
            bytesRead = read;
            decompressed = expanded;
            lastProgress = now;
        }
        const double sinceProgress = std::chrono::duration<double>(now - lastProgress).count();
        const double readSeconds = std::chrono::duration<double>((readDone ? readDoneAt : now) - start).count();
        const double afterRead = readDone ? std::chrono::duration<double>(now - readDoneAt).count() : 0;
        const double allowedAfterRead = std::max<double>(limits.minimumSecondsAfterRead, 10 * readSeconds);
        const long long rssKb = procValue(proc + "/status", "VmRSS");
        if (rssKb > 0 && (rssKb - residentKb) * 1024 > budget) {
            stopped = "memory";
        } else if (const std::string device = openedDevice(proc, inherited); !device.empty()) {
            stopped = "the library's reader opened \"" + device + "\" for it, which is not a regular file (a device "
                      "or FIFO)";
        } else if (bytesRead - progress.bytesNotFromFiles() > readCap) {
            stopped = "the library's reader read more than " + std::to_string(readCap >> 20) +
                      " MB for it (a device that never ends?)";
        } else if (!readDone && sinceProgress > limits.stallSeconds) {
            stopped = "the library's reader stopped reading it: no byte read for " +
                      std::to_string(limits.stallSeconds) + " s (it waits on a FIFO or device, or loops)";
        } else if (readDone && afterRead > allowedAfterRead) {
            stopped = "its load did not finish within " + std::to_string(int(allowedAfterRead)) +
                      " s after the library read it";
        }
        if (!stopped.empty()) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(20000);
    }
    char done = 0;
    if (!readDone && ::read(pipeEnds[0], &done, 1) == 1) readDone = true;
    ::close(pipeEnds[0]);

    const std::string who = readDone ? "its load" : "the library's reader";
    const std::string when = readDone ? " after the library read it" : "";
    const std::string memory = "more than " + std::to_string(budget >> 20) + " MB";
    if (stopped == "memory") return who + " ran out of memory on it (" + memory + ")" + when;
    if (!stopped.empty()) return stopped;
    if (WIFSIGNALED(status)) return who + " crashed on it (" + signalName(WTERMSIG(status)) + ")" + when;
    if (!WIFEXITED(status)) return {};
    switch (WEXITSTATUS(status)) {
    case kLoaded:
    case kRefused:
        return {};
    case kOutOfMemory:
        return who + " ran out of memory on it (" + memory + ")" + when;
    case kThrew:
        return who + " failed on it with an exception" + when;
    default:
        return who + " failed on it (exit status " + std::to_string(WEXITSTATUS(status)) + ")" + when;
    }
}
