/*
 * Checks TraceStream, which formats texts and numbers and hands them, one character at a time, to
 * the TraceSink attached to it. RecordingSink turns each call into text in a log the test keeps,
 * and counts its own destructions. One string therefore shows the order of put, flush and close,
 * and a counter shows whether the stream deleted the sink. The tests cover a stream with no sink,
 * number formats, a sink that reports itself closed, replacing and dropping sinks, and the
 * process-wide stream opened and closed by TraceLogOwner.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/TraceStream.h"

namespace {

// Records every call; "\n" shows as itself, flush as "|F", close as "|C".
struct RecordingSink : TraceSink {
    // The log and the counter live outside the sink so they can still be read after the stream has
    // deleted it.
    RecordingSink(std::string* log, int* deaths, bool open = true) : myLog(log), myDeaths(deaths), myOpen(open) {}
    ~RecordingSink() override { ++*myDeaths; }
    void put(char c) override { *myLog += c; }
    void flush() override { *myLog += "|F"; }
    void close() override { *myLog += "|C"; }
    bool isOpen() override { return myOpen; }
    std::string* myLog;
    int* myDeaths;
    bool myOpen;
};

TEST(TraceStream, WithoutASinkEverythingIsDiscarded)
{
    TraceStream stream;
    // Without a sink, every write returns false, but writeln returns true for any non-null text.
    // Chained output, endl and flush are accepted and dropped.
    EXPECT_FALSE(stream.write(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(stream.write("text"));
    EXPECT_FALSE(stream.write(tevString("text")));
    EXPECT_FALSE(stream.writeln(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(stream.writeln("text"));
    EXPECT_TRUE(stream.writeln(tevString("text")));
    (stream << tevString("A::b(") << 1 << 2.0f << 3.0 << tevString(")")).endl().flush();
    EXPECT_EQ(stream.sink(), nullptr);
}

TEST(TraceStream, ATraceLineReachesTheSinkInOrder)
{
    std::string log;
    int deaths = 0;
    TraceStream stream;
    stream.setSink(new RecordingSink(&log, &deaths));

    int resolution = 64;
    float quality = 1.5f;
    double precision = 1.5;
    (stream << tevString("MorvendixScene::resample(") << resolution << tevString(", ") << quality
            << tevString(", ") << precision << tevString(std::string(", ")) << -7 << tevString(", ")
            << 4294967295u << tevString(")"))
        .endl();
    // endl writes a line end and then flushes, hence the "|F". A float prints with eight decimals
    // and a double with sixteen; integers get no padding.
    EXPECT_EQ(log, "MorvendixScene::resample(64, 1.50000000, 1.5000000000000000, -7, 4294967295)\n|F");

    log.clear();
    EXPECT_TRUE(stream.writeln("plain"));
    EXPECT_TRUE(stream.writeln(tevString("counted")));
    // Empty and null texts report success but put nothing, so the log holds only the two writeln
    // lines.
    EXPECT_TRUE(stream.write(tevString("")));
    EXPECT_TRUE(stream.write(tevString(static_cast<const char*>(nullptr))));
    EXPECT_EQ(log, "plain\n|Fcounted\n|F");
}

TEST(TraceStream, NumberTexts)
{
    // Each case gets a fresh stream and sink, so the log holds that one value alone. 1e-9f prints
    // as zero at eight decimals.
    struct Case { std::string expected; void (*writeTo)(TraceStream&); } cases[] = {
        {"1.50000000", [](TraceStream& s) { s << 1.5f; }},
        {"1.5000000000000000", [](TraceStream& s) { s << 1.5; }},
        {"-0.10000000", [](TraceStream& s) { s << -0.1f; }},
        {"0.1000000000000000", [](TraceStream& s) { s << 0.1; }},
        {"0.00000000", [](TraceStream& s) { s << 1e-9f; }},
        {"-7", [](TraceStream& s) { s << -7; }},
        {"-2147483648", [](TraceStream& s) { s << INT32_MIN; }},
        {"4294967295", [](TraceStream& s) { s << 4294967295u; }},
        {"18446744073709551615", [](TraceStream& s) { s << SIZE_MAX; }},
        {"-9000000000", [](TraceStream& s) { s << int64_t(-9000000000); }},
        {"inf", [](TraceStream& s) { s << 1.0f / 0.0f; }},
    };
    for (const auto& c : cases) {
        std::string log;
        int deaths = 0;
        TraceStream stream;
        stream.setSink(new RecordingSink(&log, &deaths));
        c.writeTo(stream);
        EXPECT_EQ(log, c.expected);
    }

    // 301 digits and 16 decimals are cut to 99 characters.
    std::string log;
    int deaths = 0;
    TraceStream stream;
    stream.setSink(new RecordingSink(&log, &deaths));
    // The trailing "|" makes 100 characters in all. The leading digits show the double's nearest
    // binary value rather than a 1 followed by zeros.
    stream << 1e300 << tevString("|");
    EXPECT_EQ(log.size(), 100u);
    EXPECT_EQ(log.substr(0, 20), "10000000000000000525");
    EXPECT_EQ(log.back(), '|');
}

TEST(TraceStream, AClosedSinkStillGetsLineEndsAndFlushes)
{
    std::string log;
    int deaths = 0;
    TraceStream stream;
    stream.setSink(new RecordingSink(&log, &deaths, false));
    // For a sink reporting itself closed, text is dropped and write returns false. endl and each
    // writeln still put a line end and flush, and the last flush adds a lone "|F".
    EXPECT_FALSE(stream.write("abc"));
    EXPECT_FALSE(stream.write(tevString("abc")));
    (stream << tevString("abc") << 5).endl();
    EXPECT_TRUE(stream.writeln("abc"));
    EXPECT_TRUE(stream.writeln(tevString("abc")));
    stream.flush();
    EXPECT_EQ(log, "\n|F\n|F\n|F|F");
}

TEST(TraceStream, SinkOwnership)
{
    std::string log;
    int deaths = 0;
    auto* first = new RecordingSink(&log, &deaths);
    {
        TraceStream stream;
        stream.setSink(first);
        stream.setSink(first);  // the attached one again: kept
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(stream.sink(), first);

        // Replacing the sink deletes the old one without flushing or closing it, hence the empty
        // log.
        stream.setSink(new RecordingSink(&log, &deaths));  // the old one is deleted unflushed, unclosed
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(log, "");

        // closeSink closes the sink but leaves it attached.
        stream.closeSink();
        EXPECT_EQ(log, "|C");
        EXPECT_NE(stream.sink(), nullptr);

        // Detaching with null deletes the current sink.
        stream.setSink(nullptr);
        EXPECT_EQ(deaths, 2);
        stream.closeSink();  // nothing attached: nothing happens

        stream.setSink(new RecordingSink(&log, &deaths));
        log.clear();
    }
    // The destructor flushes and deletes the sink (through its virtual destructor).
    EXPECT_EQ(log, "|F");
    EXPECT_EQ(deaths, 3);
}

TEST(TraceStream, TheProcessStreamAndItsOwner)
{
    TraceLogOwner* owner = new TraceLogOwner;
    // instance returns the same object on every call, the one gTraceStream points to.
    static_cast<TraceOwner*>(owner)->open();
    TraceStream* stream = TraceStream::instance();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream, gTraceStream);
    EXPECT_EQ(TraceStream::instance(), stream);

    std::string log;
    int deaths = 0;
    stream->setSink(new RecordingSink(&log, &deaths));
    // Closing the owner writes a marker line, flushes twice and closes the sink.
    owner->close();
    EXPECT_EQ(log, "\n---CLOSE---\n|F|F|C");

    log.clear();
    // Deleting through the base pointer performs the same close, and the process-wide stream
    // outlives its owner.
    delete static_cast<TraceOwner*>(owner);  // the destructor closes too
    EXPECT_EQ(log, "\n---CLOSE---\n|F|F|C");
    EXPECT_EQ(TraceStream::instance(), stream);

    // Detaching deletes the recording sink, so the shared stream keeps no pointer into this test's
    // local log.
    stream->setSink(nullptr);
    EXPECT_EQ(deaths, 1);
}

}  // namespace
