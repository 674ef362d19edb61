/*
 * Turns trace pieces into characters for the process-wide stream's sink, creating that stream on
 * first use in static storage. Numbers become decimal or fixed-point text, cut to 99 characters,
 * before passing through the tevString write. Every output path checks for a sink, so without one
 * all text is formatted and dropped.
 */
#include "core/TraceStream.h"

#include "core/NumberFormat.h"

#include <new>
#include <string>

TraceStream* gTraceStream = nullptr;

namespace {

// Number texts are at most 99 characters, as if made in a 100-byte buffer.
constexpr std::size_t kMaxNumberText = 99;

// The text is taken by value so the cut works on a copy, and long texts are truncated, never
// rejected.
void writeNumberText(TraceStream& stream, std::string text)
{
    if (text.size() > kMaxNumberText) text.resize(kMaxNumberText);
    stream.write(tevString(text));
}

// The stream lives in static storage: creating it cannot fail, and it is
// never destroyed, so code running during exit can still trace.
TraceStream* createProcessStream()
{
    // Placement new into a static buffer never allocates and registers no destructor to run at
    // exit.
    alignas(TraceStream) static unsigned char storage[sizeof(TraceStream)];
    return new (storage) TraceStream();
}

}  // namespace

TraceStream* TraceStream::instance()
{
    if (!gTraceStream) gTraceStream = createProcessStream();
    return gTraceStream;
}

TraceStream::~TraceStream()
{
    if (mySink) {
        mySink->flush();
        delete mySink;
        mySink = nullptr;
    }
}

bool TraceStream::write(const char* text)
{
    if (!text || !mySink || !mySink->isOpen()) return false;
    for (const char* c = text; *c; ++c) mySink->put(*c);
    return true;
}

bool TraceStream::write(const tevString& text)
{
    if (!mySink || !mySink->isOpen()) return false;
    for (uint32_t i = 0; i < text.length(); ++i) mySink->put(text.charAt(static_cast<int>(i)));
    return true;
}

bool TraceStream::writeln(const char* text)
{
    if (!text) return false;
    // The result of write is ignored, so a missing or closed sink still returns true, and endl
    // still sends the newline.
    write(text);
    endl();
    return true;
}

bool TraceStream::writeln(const tevString& text)
{
    write(text);
    endl();
    return true;
}

void TraceStream::setSink(TraceSink* sink)
{
    // Re-attaching the current sink must not delete it, or the stream would keep a dangling
    // pointer.
    if (sink == mySink) return;
    delete mySink;
    mySink = sink;
}

void TraceStream::closeSink()
{
    if (mySink) mySink->close();
}

TraceStream& TraceStream::operator<<(const tevString& text)
{
    write(text);
    return *this;
}

TraceStream& TraceStream::operator<<(int value)
{
    writeNumberText(*this, formatInt(value));
    return *this;
}

TraceStream& TraceStream::operator<<(unsigned int value)
{
    writeNumberText(*this, formatInt(value));
    return *this;
}

TraceStream& TraceStream::operator<<(long value)
{
    writeNumberText(*this, std::to_string(value));
    return *this;
}

TraceStream& TraceStream::operator<<(unsigned long value)
{
    writeNumberText(*this, std::to_string(value));
    return *this;
}

TraceStream& TraceStream::operator<<(long long value)
{
    writeNumberText(*this, std::to_string(value));
    return *this;
}

TraceStream& TraceStream::operator<<(unsigned long long value)
{
    writeNumberText(*this, std::to_string(value));
    return *this;
}

TraceStream& TraceStream::operator<<(float value)
{
    writeNumberText(*this, formatFixed(static_cast<double>(value), 8));
    return *this;
}

TraceStream& TraceStream::operator<<(double value)
{
    // Sixteen fractional digits plus the point leave 82 characters for the sign and integer part
    // before the cut.
    writeNumberText(*this, formatFixed(value, 16));
    return *this;
}

TraceStream& TraceStream::endl()
{
    if (mySink) mySink->put('\n');
    if (mySink) mySink->flush();
    return *this;
}

TraceStream& TraceStream::flush()
{
    if (mySink) mySink->flush();
    return *this;
}

void TraceLogOwner::open()
{
    TraceStream::instance();
}

TraceLogOwner::~TraceLogOwner()
{
    close();
}

void TraceLogOwner::close()
{
    // With no stream yet, closing does not create one just to write the marker.
    if (!gTraceStream) return;
    (*gTraceStream << tevString("\n---CLOSE---")).endl();
    gTraceStream->flush();
    // The sink stays attached, so later traces are dropped by write, but endl still sends its
    // newline.
    gTraceStream->closeSink();
}
