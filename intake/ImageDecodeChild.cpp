// The parent sends the child a file name (its length, then its bytes) over a
// socket; the child answers with a fixed header (decoded or not, the size,
// the length of what follows) and then the pixels or the decoder's reason.
// While it waits the parent watches the child through /proc: bytes read
// from any file, resident memory and processor time.

#include "intake/ImageDecodeChild.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "intake/ChildSceneRead.h"
#include "intake/AddressSanitizerBuild.h"
#include "intake/InventorLibrary.h"

namespace {

using ReadImage = unsigned char* (*)(const char*, int*, int*, int*);
using FreeImage = void (*)(unsigned char*);
using LastError = const char* (*)();

struct Decoder {
    ReadImage read = nullptr;
    FreeImage free = nullptr;
    LastError lastError = nullptr;
};

// The library Coin decodes with, under the name Coin is given, bound at once
// so that the child resolves no symbol.
const Decoder& decoder()
{
    static const Decoder loaded = [] {
        Decoder entry;
        const char* name = imageDecoderLibraryName();
        void* handle = name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!handle) return entry;  // kept open for the life of the program
        entry.read = reinterpret_cast<ReadImage>(dlsym(handle, "simage_read_image"));
        entry.free = reinterpret_cast<FreeImage>(dlsym(handle, "simage_free_image"));
        entry.lastError = reinterpret_cast<LastError>(dlsym(handle, "simage_get_last_error"));
        return entry;
    }();
    return loaded;
}

struct Header {
    int32_t decoded = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    uint64_t length = 0;  // bytes after the header: the pixels, or the reason
};

constexpr size_t kMaxReasonBytes = 1024;

bool writeAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// The pixel bytes of a result within the limits; 0 for any other.
uint64_t pixelBytes(int width, int height, int components, const ImageDecodeLimits& limits)
{
    if (width <= 0 || height <= 0 || components < 1 || components > 4) return 0;
    if (width > limits.maxSide || height > limits.maxSide) return 0;
    if ((long long)width * height > limits.maxPixels) return 0;
    return uint64_t(width) * uint64_t(height) * uint64_t(components);
}

bool readAll(int fd, void* data, size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

constexpr uint32_t kMaxPathBytes = 4096;

// Only the decoder and system calls from here on (see the header). Ends
// when the parent closes its end.
[[noreturn]] void serveDecoder(int socket, rlim_t addressSpaceCap, const ImageDecodeLimits& limits)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A crash ends the child by its signal, whatever handler the program
    // (or a sanitizer) installed.
    for (int crash : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(crash, SIG_DFL);
    if (!kAddressSanitizer && addressSpaceCap > 0) {
        const rlimit cap{addressSpaceCap, addressSpaceCap};
        setrlimit(RLIMIT_AS, &cap);
    }
    // Without fast bins every chunk freed twice is caught by the allocator's
    // own checks (which abort): the decoders free twice on some damaged
    // files, and a heap they corrupted quietly would hand back garbage.
    mallopt(M_MXFAST, 0);
    const Decoder& library = decoder();
    char path[kMaxPathBytes + 1];
    for (;;) {
        uint32_t length = 0;
        if (!readAll(socket, &length, sizeof length)) _exit(0);
        if (length == 0 || length > kMaxPathBytes || !readAll(socket, path, length)) _exit(1);
        path[length] = '\0';
        Header header;
        unsigned char* pixels = library.read(path, &header.width, &header.height, &header.components);
        const char* reason = nullptr;
        if (pixels) {
            header.decoded = 1;
            header.length = pixelBytes(header.width, header.height, header.components, limits);
        } else {
            reason = library.lastError ? library.lastError() : nullptr;
            header.length = reason ? strnlen(reason, kMaxReasonBytes) : 0;
        }
        bool written = writeAll(socket, &header, sizeof header);
        if (written && header.length > 0)
            written = writeAll(socket, pixels ? (const void*)pixels : reason, header.length);
        if (pixels && library.free) library.free(pixels);
        if (!written) _exit(1);
    }
}

// A /proc/PID/status or /proc/PID/io value; -1 when missing.
long long procValue(const std::string& file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atoll(line.c_str() + n + 1);
    return -1;
}

// Processor time (user and system) of a process, in clock ticks; -1 when
// it cannot be read.
long long processorTicks(const std::string& proc)
{
    std::ifstream in(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long user = -1, system = -1;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::atoll(field.c_str());
        if (index == 15) system = std::atoll(field.c_str());
    }
    return user < 0 || system < 0 ? -1 : user + system;
}

std::string signalName(int signal)
{
    const char* name = strsignal(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(", ") + name : std::string());
}

// What the parent reads from the socket: the header, then its payload.
class ResultReader {
public:
    explicit ResultReader(const ImageDecodeLimits& limits) : myLimits(limits) {}

    // Reads what is there; false once the reply is whole, cut off or refused.
    bool readFrom(int fd, bool& progressed)
    {
        for (;;) {
            char* target = nullptr;
            size_t room = 0;
            if (myHeaderBytes < sizeof myHeader) {
                target = reinterpret_cast<char*>(&myHeader) + myHeaderBytes;
                room = sizeof myHeader - myHeaderBytes;
            } else if (myPayloadBytes < myPayload.size()) {
                target = reinterpret_cast<char*>(myPayload.data()) + myPayloadBytes;
                room = myPayload.size() - myPayloadBytes;
            } else {
                return false;  // the whole reply
            }
            const ssize_t n = ::read(fd, target, room);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) {
                myEnded = true;
                return false;
            }
            progressed = true;
            noteChildBytesNotFromFiles(n);  // a trial load's reader: not read from a file
            if (myHeaderBytes < sizeof myHeader) {
                myHeaderBytes += size_t(n);
                if (myHeaderBytes == sizeof myHeader && !startPayload()) return false;
            } else {
                myPayloadBytes += size_t(n);
            }
        }
    }

    bool complete() const { return myHeaderBytes == sizeof myHeader && myPayloadBytes == myPayload.size() && myFits; }
    // The child closed its end before the reply was whole.
    bool ended() const { return myEnded; }
    bool outOfMemory() const { return myOutOfMemory; }
    const Header& header() const { return myHeader; }
    std::vector<unsigned char>& payload() { return myPayload; }
    bool fits() const { return myFits; }

private:
    bool startPayload()
    {
        uint64_t expected = myHeader.length;
        if (myHeader.decoded) {
            expected = pixelBytes(myHeader.width, myHeader.height, myHeader.components, myLimits);
            myFits = expected > 0 && expected == myHeader.length;
        } else {
            myFits = myHeader.length <= kMaxReasonBytes;
        }
        if (!myFits) return false;
        try {
            myPayload.resize(size_t(expected));
        } catch (const std::bad_alloc&) {
            myOutOfMemory = true;
            return false;
        }
        return true;
    }

    const ImageDecodeLimits& myLimits;
    Header myHeader;
    size_t myHeaderBytes = 0;
    std::vector<unsigned char> myPayload;
    size_t myPayloadBytes = 0;
    bool myFits = true;
    bool myEnded = false;
    bool myOutOfMemory = false;
};

DecodedImage failed(const std::string& what)
{
    DecodedImage result;
    result.outcome = DecodedImage::Outcome::Failed;
    result.text = "could not be decoded: " + what;
    return result;
}

}  // namespace

bool imageDecoderLoaded() { return decoder().read != nullptr; }

ImageDecodeChild::ImageDecodeChild(const ImageDecodeLimits& limits) : myLimits(limits) {}

ImageDecodeChild::~ImageDecodeChild() { stop(); }

bool ImageDecodeChild::start(std::string& why)
{
    // Room for the largest image the limits let through.
    const long long budget = myLimits.minimumMemoryBytes + myLimits.memoryBytesPerPixel * myLimits.maxPixels;
    const long long addressSpaceKb = procValue("/proc/self/status", "VmSize");
    myResidentKbAtStart = std::max(0LL, procValue("/proc/self/status", "VmRSS"));
    const rlim_t addressSpaceCap = addressSpaceKb > 0 ? rlim_t(addressSpaceKb * 1024 + budget) : 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        why = std::string("no connection to a decoder (") + std::strerror(errno) + ")";
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        why = std::string("no process to decode it in could be started (") + std::strerror(errno) + ")";
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (child == 0) {
        ::close(ends[0]);
        serveDecoder(ends[1], addressSpaceCap, myLimits);
    }
    ::close(ends[1]);
    myPid = child;
    myRequests = myResults = ends[0];
    fcntl(myResults, F_SETFL, O_NONBLOCK);
    return true;
}

void ImageDecodeChild::stop()
{
    if (myPid < 0) return;
    ::close(myRequests);
    myRequests = myResults = -1;
    kill(myPid, SIGKILL);
    int status = 0;
    while (waitpid(myPid, &status, 0) < 0 && errno == EINTR) {
    }
    myPid = -1;
}

DecodedImage ImageDecodeChild::decode(const std::string& path, long long claimedPixels)
{
    using Clock = std::chrono::steady_clock;
    const ImageDecodeLimits& limits = myLimits;
    if (!imageDecoderLoaded()) return failed("the image decoder cannot be loaded");
    if (path.empty() || path.size() > kMaxPathBytes) return failed("its name is too long for the decoder");
    std::string why;
    if (myPid < 0 && !start(why)) return failed(why);
    const long long claimed = claimedPixels < 0 ? limits.maxPixels : std::min(claimedPixels, limits.maxPixels);
    const double stallSeconds = limits.stallSeconds;
    const double maxSeconds = limits.minimumSeconds + double(claimed >> 22);
    const long long budget = limits.minimumMemoryBytes + limits.memoryBytesPerPixel * claimed;
    const long long ticksPerSecond = std::max(1L, sysconf(_SC_CLK_TCK));

    const uint32_t length = uint32_t(path.size());
    std::string request(reinterpret_cast<const char*>(&length), sizeof length);
    request += path;
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(myRequests, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stop();  // ended since the last image: the next one starts another
            return failed("the decoder ended before it was handed the image");
        }
        sent += size_t(n);
    }

    const std::string proc = "/proc/" + std::to_string(myPid);
    ResultReader reader(limits);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastLook = start;
    long long bytesRead = -1, resident = -1, ticks = 0, ticksAtProgress = 0;
    bool progressed = false;
    std::string stopped;
    for (;;) {
        pollfd ready{myResults, POLLIN, 0};
        if (poll(&ready, 1, 20) > 0 && !reader.readFrom(myResults, progressed)) break;
        // A look at the child now and then: most images are done before one.
        const Clock::time_point now = Clock::now();
        if (now - lastLook < std::chrono::milliseconds(50)) continue;
        lastLook = now;
        const long long read = procValue(proc + "/io", "rchar");
        const long long rss = procValue(proc + "/status", "VmRSS");
        const long long cpu = processorTicks(proc);
        if (cpu >= 0) ticks = cpu;
        if (read != bytesRead || rss != resident) progressed = true;
        bytesRead = read;
        resident = rss;
        if (progressed) ticksAtProgress = ticks;
        progressed = false;
        if (rss > 0 && (rss - myResidentKbAtStart) * 1024 > budget)
            stopped = "the decoder ran out of memory on it (more than " + std::to_string(budget >> 20) + " MB)";
        else if (double(ticks - ticksAtProgress) / double(ticksPerSecond) > stallSeconds)
            stopped = "the decoder ran for " + std::to_string(int(stallSeconds)) +
                      " s without reading or storing anything (it loops)";
        else if (std::chrono::duration<double>(now - start).count() > maxSeconds)
            stopped = "the decoder took longer than " + std::to_string(int(maxSeconds)) + " s on it";
        if (!stopped.empty()) break;
    }
    if (!stopped.empty()) {
        stop();
        return failed(stopped);
    }
    if (reader.ended()) {
        // The child's end: its status says how.
        kill(myPid, SIGKILL);  // one that only closed its end: it exits as it was ending anyway
        int status = 0;
        pid_t waited;
        while ((waited = waitpid(myPid, &status, 0)) < 0 && errno == EINTR) {
        }
        ::close(myRequests);
        myRequests = myResults = -1;
        myPid = -1;
        if (waited > 0 && WIFSIGNALED(status))
            return failed("the decoder crashed on it (" + signalName(WTERMSIG(status)) + ")");
        if (waited > 0 && WIFEXITED(status))
            return failed("the decoder failed on it (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
        return failed("the decoder ended without a result");
    }
    const Header& header = reader.header();
    if (reader.outOfMemory() || !reader.fits()) stop();  // what it sends next is not read
    if (reader.outOfMemory()) return failed("out of memory for its pixels");
    if (!reader.fits())
        return failed("the decoder made " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                      " pixels of " + std::to_string(header.components) + " components of it (at most " +
                      std::to_string(limits.maxSide) + " on a side and " + std::to_string(limits.maxPixels) +
                      " in all, of 1 to 4 components)");
    if (!reader.complete()) {
        stop();
        return failed("the decoder ended without a result");
    }
    DecodedImage result;
    if (header.decoded) {
        result.outcome = DecodedImage::Outcome::Decoded;
        result.width = header.width;
        result.height = header.height;
        result.components = header.components;
        result.pixels = std::move(reader.payload());
    } else {
        result.outcome = DecodedImage::Outcome::Declined;
        result.text.assign(reader.payload().begin(), reader.payload().end());
    }
    return result;
}

DecodedImage decodeImageInChild(const std::string& path, long long claimedPixels, const ImageDecodeLimits& limits)
{
    ImageDecodeChild child(limits);
    return child.decode(path, claimedPixels);
}
