#pragma once
// The measuring driver `morvendil-bench`: a command-line client of the
// processing libraries. Each stage lives in its own file and registers
// itself; main() runs the registered stages in their order.

#include <any>
#include <map>
#include <string>
#include <vector>

struct DriverContext {
    std::string modelPath;
    // Options not yet taken by a stage ("--name" -> value, "" for a switch).
    std::map<std::string, std::string> options;
    // Results that one stage hands to the next, by name.
    std::map<std::string, std::any> slots;

    // Takes an option: true when present; value receives its text.
    bool take(const std::string& name, std::string* value = nullptr);
    bool takeSwitch(const std::string& name) { return take(name); }
};

// A stage returns 0 to go on, 1 to stop with failure.
using DriverStage = int (*)(DriverContext&);

struct DriverStageRegistration {
    // `order` fixes the run order; `usage` lists the stage's options.
    DriverStageRegistration(int order, const char* name, DriverStage stage, const char* usage);
};

// Options that take a value, and switches: every name the driver knows. A
// name outside both stops the driver before any stage runs.
struct DriverValueOption {
    explicit DriverValueOption(const char* name);
};
struct DriverSwitchOption {
    explicit DriverSwitchOption(const char* name);
};

double driverSeconds();      // monotonic clock, seconds
long driverPeakRssKb();      // VmHWM of this process
