#pragma once
// Collects what the code under test writes to standard output or standard
// error while the object lives; take() ends the capture and returns the text.
// A test that stops early still ends its capture, so the next one can start.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

template <void (*Begin)(), std::string (*End)()>
class TestOutputCapture {
public:
    TestOutputCapture() { Begin(); }
    ~TestOutputCapture()
    {
        if (myCapturing) End();
    }
    TestOutputCapture(const TestOutputCapture&) = delete;
    TestOutputCapture& operator=(const TestOutputCapture&) = delete;

    std::string take()
    {
        myCapturing = false;
        std::fflush(nullptr);
        return End();
    }

private:
    bool myCapturing = true;
};

using StdoutCapture = TestOutputCapture<&testing::internal::CaptureStdout, &testing::internal::GetCapturedStdout>;
using StderrCapture = TestOutputCapture<&testing::internal::CaptureStderr, &testing::internal::GetCapturedStderr>;

// What one call writes to standard output or standard error.
template <class Capture, class Call>
std::string outputOf(Call&& call)
{
    Capture capture;
    call();
    return capture.take();
}
template <class Call>
std::string stdoutOf(Call&& call)
{
    return outputOf<StdoutCapture>(call);
}
template <class Call>
std::string stderrOf(Call&& call)
{
    return outputOf<StderrCapture>(call);
}
