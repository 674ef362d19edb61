#pragma once
// The program-wide trace log. One process-wide TraceStream receives trace
// lines and passes every character to an attached TraceSink; without a sink
// (the application attaches none) the text is formatted and discarded.
//
// One trace line is written with trace(), from its pieces in order:
//
//     #include "core/TraceStream.h"
//
//     trace("MorvendixScene::resample(", resolution, ", ", quality, ", ", precision, ")");
//     trace("MorvendixScene::extractTextures() FAILED");
//
// The form is: class name, "::", operation name, then "()" or "(" arguments
// ")", each a separate piece; the line ends with a newline and flush. Texts
// (a literal, a std::string or a tevString) go in as tevString pieces;
// numbers go straight in: int and unsigned as decimals, float with "%.8f",
// double with "%.16lf", all independent of the process locale. Widen or cast
// other types (a size_t or int64_t is accepted and written as a decimal too).
// The stream is not shared between threads: trace from the calling thread.

#include <string>
#include <type_traits>

#include "core/tevString.h"

// The output device of the trace stream. The stream owns the attached sink
// and deletes it.
class TraceSink {
public:
    virtual void put(char c) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual ~TraceSink() = default;
};

class TraceStream {
public:
    TraceStream() = default;
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;

    // The process-wide stream, created on first use and never destroyed.
    // Never null.
    static TraceStream* instance();

    // write(text), then a newline and flush when a sink is attached. False
    // only for a null text (nothing is written then).
    virtual bool writeln(const char* text);
    virtual bool writeln(const tevString& text);
    // Flushes and deletes the attached sink.
    virtual ~TraceStream();
    // False (nothing written) for a null text, without a sink, or when the
    // sink is not open.
    virtual bool write(const char* text);
    virtual bool write(const tevString& text);
    // Attaches `sink`, deleting a different attached one first (without
    // flushing or closing it); null detaches.
    virtual void setSink(TraceSink* sink);
    // Closes the attached sink; it stays attached.
    virtual void closeSink();

    TraceStream& operator<<(const tevString& text);
    TraceStream& operator<<(int value);
    TraceStream& operator<<(unsigned int value);
    TraceStream& operator<<(long value);
    TraceStream& operator<<(unsigned long value);
    TraceStream& operator<<(long long value);
    TraceStream& operator<<(unsigned long long value);
    TraceStream& operator<<(float value);
    TraceStream& operator<<(double value);

    // Line end and flush go to an attached sink without asking whether it is open.
    TraceStream& endl();
    TraceStream& flush();

    TraceSink* sink() const { return mySink; }

private:
    TraceSink* mySink = nullptr;
};

// The process-wide stream; null until TraceStream::instance() first runs.
extern TraceStream* gTraceStream;

// Opens the trace log at start-up and closes it at the end.
class TraceOwner {
public:
    virtual void open() = 0;
    virtual ~TraceOwner() = default;
};

class TraceLogOwner : public TraceOwner {
public:
    // Creates the process-wide stream if it does not exist yet.
    void open() override;
    ~TraceLogOwner() override;
    // Writes the closing line, flushes and closes the sink.
    virtual void close();
};

namespace trace_piece {
inline tevString of(const char* text) { return tevString(text); }
inline tevString of(const std::string& text) { return tevString(text); }
inline const tevString& of(const tevString& text) { return text; }
template <class Number>
    requires std::is_arithmetic_v<Number>
Number of(Number value)
{
    return value;
}
}  // namespace trace_piece

// One line of the process-wide trace stream: the pieces, then the line end.
template <class... Pieces>
void trace(const Pieces&... pieces)
{
    TraceStream& stream = *TraceStream::instance();
    (stream << ... << trace_piece::of(pieces));
    stream.endl();
}
