/*
 * Routes the process-wide trace stream into a string while the object lives. The constructor
 * installs a sink that appends each character to myText, and the destructor takes the sink away
 * again.
 */
#pragma once
// Collects the text of the process-wide trace stream while it lives.

#include <string>

#include "core/TraceStream.h"

class TestTraceCapture {
public:
    TestTraceCapture() { TraceStream::instance()->setSink(new Sink(&myText)); }
    ~TestTraceCapture() { TraceStream::instance()->setSink(nullptr); }
    TestTraceCapture(const TestTraceCapture&) = delete;
    TestTraceCapture& operator=(const TestTraceCapture&) = delete;

    const std::string& text() const { return myText; }
    bool contains(const std::string& part) const { return myText.find(part) != std::string::npos; }
    // How often the part stands in the text, overlapping runs included.
    size_t count(const std::string& part) const
    {
        size_t n = 0;
        // Searching again from at + 1 lets matches overlap, so "aa" counts twice in "aaa".
        for (size_t at = myText.find(part); at != std::string::npos; at = myText.find(part, at + 1)) ++n;
        return n;
    }
    void clear() { myText.clear(); }

private:
    class Sink : public TraceSink {
    public:
        explicit Sink(std::string* text) : myText(text) {}
        void put(char c) override { myText->push_back(c); }
        void flush() override {}
        void close() override {}
        bool isOpen() override { return true; }

    private:
        // Points at the capture's own text, and the capture's destructor detaches the sink before
        // that string goes.
        std::string* myText;
    };
    std::string myText;
};
