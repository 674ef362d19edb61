// The trial load's watch on its child: a child at work is left to finish,
// one that makes no progress is ended, whatever the kind of input it reads.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include <Inventor/SoInput.h>

#include "intake/ChildSceneRead.h"
#include "intake/InventorLibrary.h"
#include "tests/TestCompression.h"
#include "tests/TestTempDir.h"

using namespace test_compression;

namespace {

// Reads a file through the library's input a byte at a time, pausing after
// every 64 KiB it gets: the reader's pace, not the file's, sets how long.
bool readSlowly(const std::string& path)
{
    SoInput input;
    if (!input.openFile(path.c_str())) return false;
    long long got = 0;
    for (char c; input.get(c);)
        if (++got % (64 << 10) == 0) usleep(40000);
    return got > 0;
}

}  // namespace

TEST(ChildSceneRead, AReaderExpandingASmallCompressedFileIsNotStalledAndOneDoingNothingIs)
{
    initInventorLibrary();
    TestTempDir dir("morvendil-child");
    // A few hundred bytes on disk, read at once; 4 MB for the reader.
    const std::string text = "#Inventor V2.1 ascii\n\n" + std::string(4 << 20, ' ') + "Separator { }\n";
    const std::string bz2 = dir.write("spaces.iv.bz2", bzipped(text));
    const std::string gz = dir.write("spaces.iv.gz", gzipped(text));
    ChildLoadLimits limits;
    limits.stallSeconds = 1;  // the slow reads take some 2.5 s
    struct Case {
        const char* name;
        std::function<bool()> load;
        bool stalls;
    };
    const Case cases[] = {
        {"bzip2 file read slowly", [&] { return readSlowly(bz2); }, false},
        {"gzip file read slowly", [&] { return readSlowly(gz); }, false},
        {"nothing read for 3 s", [] { return sleep(3) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = childLoadFault(bz2, c.load, limits);
        if (c.stalls)
            EXPECT_NE(fault.find("stopped reading it"), std::string::npos) << fault;
        else
            EXPECT_EQ(fault, "");
    }
}
