/*
 * Collects stages and option names that other translation units register through static objects,
 * then runs one benchmark from the command line. main splits the arguments into one model path and
 * a map of options, accepting only names that some translation unit registered as a value option
 * or a switch. The stages then run in ascending order, all sharing one DriverContext. Each stage
 * removes the options it reads with take, and passes results to later stages through the context's
 * named slots. The first stage to return nonzero, or to throw std::bad_alloc, ends the run with
 * that status.
 */
#include "bench/driver/Driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <set>
#include <string>

#include "core/ThreadReservations.h"

namespace {

struct Stage {
    int order;
    const char* name;
    DriverStage run;
    const char* usage;
};

// A function-local static exists from its first call, so a registration object in any translation
// unit can add to it before main runs, whatever order the static objects are initialised in.
std::vector<Stage>& stages()
{
    static std::vector<Stage> list;
    return list;
}

std::set<std::string>& valueOptions()
{
    static std::set<std::string> names;
    return names;
}

std::set<std::string>& switchOptions()
{
    static std::set<std::string> names;
    return names;
}

// Registered as a switch so the parser accepts it; main checks for it only after all arguments are
// read.
DriverSwitchOption helpOption("--help");

void usage()
{
    std::fprintf(stderr, "usage: morvendil-bench MODEL [options]\n");
    for (const Stage& s : stages())
        if (s.usage && *s.usage) std::fprintf(stderr, "  %s\n", s.usage);
}

}  // namespace

DriverStageRegistration::DriverStageRegistration(int order, const char* name, DriverStage stage, const char* usage)
{
    stages().push_back({order, name, stage, usage});
}

DriverValueOption::DriverValueOption(const char* name)
{
    valueOptions().insert(name);
}

DriverSwitchOption::DriverSwitchOption(const char* name)
{
    switchOptions().insert(name);
}

// Removing the entry means each option is consumed once. Returns false and leaves *value untouched
// when the option is absent; value may be null when only presence matters.
bool DriverContext::take(const std::string& name, std::string* value)
{
    auto it = options.find(name);
    if (it == options.end()) return false;
    if (value) *value = it->second;
    options.erase(it);
    return true;
}

double driverSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reads the peak resident set size from the Linux VmHWM line. std::stol skips the leading blanks
// and stops at " kB", so "VmHWM:   1234 kB" gives 1234. Returns 0 when the file or the line is
// missing.
long driverPeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int main(int argc, char** argv)
{
    limitPerThreadReservations();
    DriverContext context;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A value option takes the next argument even if it starts with "--". A switch is stored
        // with an empty value, and a repeated option keeps only its last value.
        if (arg.rfind("--", 0) == 0) {
            std::string value;
            if (valueOptions().count(arg)) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "morvendil-bench: %s needs a value\n", arg.c_str());
                    return 2;
                }
                value = argv[++i];
            } else if (!switchOptions().count(arg)) {
                std::fprintf(stderr, "morvendil-bench: unknown option %s\n", arg.c_str());
                return 2;
            }
            context.options[arg] = value;
        } else if (context.modelPath.empty()) {
            // Only the first non-option becomes the model path; a second one prints usage and
            // exits with 2.
            context.modelPath = arg;
        } else {
            usage();
            return 2;
        }
    }
    if (context.modelPath.empty() || context.options.count("--help")) {
        usage();
        return 2;
    }

    // stable_sort keeps stages with the same order in the order they were registered.
    std::stable_sort(stages().begin(), stages().end(),
                     [](const Stage& a, const Stage& b) { return a.order < b.order; });
    // Every stage sees all options and takes its own; the stage that checks
    // the run's option values comes before the load, so a bad value stops
    // the driver before it has read or written anything.
    for (const Stage& s : stages()) {
        // Starts at 1 so a stage that throws std::bad_alloc stops the driver with status 1.
        int status = 1;
        try {
            status = s.run(context);
        } catch (const std::bad_alloc&) {
            // The stages say so themselves; this is the last line for what
            // the driver's own figures could not get.
            std::fprintf(stderr, "morvendil-bench: %s: out of memory\n", s.name);
        }
        // A nonzero status ends the run at once, so no later stage runs.
        if (status != 0) return status;
    }
    return 0;
}
