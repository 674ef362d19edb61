#pragma once
// Progress-and-cancel channel of one processing run. The core reports, the
// shell implements it and installs a fresh one for every run.

#include <cstdint>
#include <string>

class ProgressCallback {
public:
    ProgressCallback() = default;
    ProgressCallback(const ProgressCallback&) = delete;
    ProgressCallback& operator=(const ProgressCallback&) = delete;

    // A stage begins; the title names it ("Scanning", "Simplify", "Compute Textures").
    virtual void start(const std::string& title) = 0;
    // A fraction in 0..1 of the current stage with a phase text. False means
    // cancel: the caller stops its stage and returns false. Once a report has
    // returned false, every later report of the run returns false too.
    virtual bool progress(float fraction, const std::string& message) = 0;
    virtual bool progress(float fraction) = 0;
    // The stage ended (normally or by cancel). After a cancel it may arrive
    // twice for one stage; a repeat must be harmless.
    virtual void finish() = 0;
    virtual ~ProgressCallback() = default;

    int32_t myRefCount = 0;
};
