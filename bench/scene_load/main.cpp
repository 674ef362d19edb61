// morvendil-bench-scene-load [--runs N] FILE...: for each file, the time and
// peak memory of (a) Coin's SoDB::readAll plus one bare triangle-callback
// traversal and (b) MorvendixScene::readInventorScene, each in a fresh child
// process, and their ratios. With N runs (default 1) the two alternate N
// times and the best time of each counts, which steadies the ratio on a busy
// machine; the processor times are their best as well. A scene of 10^6
// triangles comes from the scene generator, for example
//   morvendil-scenegen sphere 1000000 sphere.iv
//   morvendil-bench-scene-load --runs 5 sphere.iv

#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include "core/NumberFormat.h"
#include "core/ThreadReservations.h"
#include "pipeline/MorvendixScene.h"
#include "intake/InventorLibrary.h"

namespace {

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakRssKb = 0;
    long triangles = 0;
    bool ok = false;
};

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Processor time of this process: steadier than wall time on a busy machine.
double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void countTriangle(void* count, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
                   const SoPrimitiveVertex*)
{
    ++*static_cast<long*>(count);
}

Measure coinReadAndTraverse(const char* file)
{
    Measure m;
    const double start = now();
    const double cpuStart = cpuNow();
    SoInput input;
    if (!input.openFile(file)) return m;
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) return m;
    root->ref();
    SoCallbackAction action;
    action.addTriangleCallback(SoShape::getClassTypeId(), countTriangle, &m.triangles);
    action.apply(root);
    m.seconds = now() - start;
    m.cpuSeconds = cpuNow() - cpuStart;
    m.peakRssKb = peakRssKb();
    m.ok = true;
    return m;
}

Measure loaderRead(const char* file)
{
    Measure m;
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    const double start = now();
    const double cpuStart = cpuNow();
    m.ok = scene->readInventorScene(file);
    m.seconds = now() - start;
    m.cpuSeconds = cpuNow() - cpuStart;
    m.peakRssKb = peakRssKb();
    m.triangles = scene->myNumTriangles;
    return m;
}

// Runs one measurement in a fresh child so that peak memory is its own.
Measure inChild(Measure (*measure)(const char*), const char* file)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        Measure m = measure(file);
        if (write(pipeEnds[1], &m, sizeof m) != ssize_t(sizeof m)) _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    Measure m;
    if (read(pipeEnds[0], &m, sizeof m) != ssize_t(sizeof m)) m.ok = false;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return m;
}

// The best of several measurements: least time, least processor time, and
// the largest peak (a run's peak does not shrink with load).
Measure best(const Measure& a, const Measure& b)
{
    if (!a.ok) return b;
    if (!b.ok) return a;
    Measure m = a;
    m.seconds = std::min(a.seconds, b.seconds);
    m.cpuSeconds = std::min(a.cpuSeconds, b.cpuSeconds);
    m.peakRssKb = std::max(a.peakRssKb, b.peakRssKb);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    limitPerThreadReservations();  // as the programs run
    int runs = 1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
        first = 3;
    }
    if (argc <= first || runs < 1) {
        std::fprintf(stderr, "usage: morvendil-bench-scene-load [--runs N] FILE...\n");
        return 2;
    }
    initInventorLibrary();
    int status = 0;
    for (int i = first; i < argc; ++i) {
        Measure coin, ours;
        bool failed = false;
        for (int run = 0; run < runs && !failed; ++run) {
            const Measure c = inChild(coinReadAndTraverse, argv[i]);
            const Measure o = inChild(loaderRead, argv[i]);
            failed = !c.ok || !o.ok;
            coin = best(coin, c);
            ours = best(ours, o);
        }
        if (failed) {
            std::printf("%s: loading failed\n", argv[i]);
            status = 1;
            continue;
        }
        const double perTriangle = ours.triangles > 0 ? double(ours.peakRssKb) * 1024.0 / double(ours.triangles) : 0;
        std::printf("%s: runs=%d triangles=%ld coin_seconds=%s load_seconds=%s time_ratio=%s coin_cpu_seconds=%s "
                    "load_cpu_seconds=%s cpu_ratio=%s coin_peak_rss_kb=%ld load_peak_rss_kb=%ld "
                    "load_bytes_per_triangle=%s\n",
                    argv[i], runs, ours.triangles, formatFixed(coin.seconds, 3).c_str(),
                    formatFixed(ours.seconds, 3).c_str(), formatFixed(ours.seconds / coin.seconds, 2).c_str(),
                    formatFixed(coin.cpuSeconds, 3).c_str(), formatFixed(ours.cpuSeconds, 3).c_str(),
                    formatFixed(ours.cpuSeconds / coin.cpuSeconds, 2).c_str(),
                    coin.peakRssKb, ours.peakRssKb, formatFixed(perTriangle, 1).c_str());
        std::fflush(stdout);
    }
    return status;
}
