// A save killed before its end (kill -9) leaves its temporary file beside the
// old one; the next save into that folder removes it. It removes only
// temporaries of this program's own naming whose writer no longer runs and
// that no live save holds: anything else in the folder stays as it was.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "export/MeshExporter.h"
#include "export/ReplacingFile.h"
#include "tests/export/ExportTestSupport.h"

using namespace exporttest;

namespace {

bool saveModel(const ScratchDirectory& dir)
{
    RefPointer<MeshExporter> exporter = createMeshExporter(kExportVRML97);
    exporter->setAtlasImage(patternImage(4, 4));
    return exporter->exportMesh(smallMesh().get(), dir.path().string(), "out.wrl", somePatches(), kTexturePNG,
                                false);
}

// The number of a process that has ended.
pid_t endedProcess()
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) _exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A save in another process, stopped in the middle: its temporary file is
// created and partly written; it waits there until it is killed.
class SaveInTheMiddle {
public:
    explicit SaveInTheMiddle(const fs::path& destination)
    {
        int toParent[2], fromParent[2];
        if (::pipe(toParent) != 0 || ::pipe(fromParent) != 0) return;
        std::fflush(nullptr);
        myPid = ::fork();
        if (myPid == 0) {
            ::close(toParent[0]);
            ::close(fromParent[1]);
            ReplacingFile file(destination);
            if (!file.create()) _exit(1);
            writeFile(file.temporaryPath(), "half a mod");
            const std::string name = file.temporaryPath().filename().string();
            if (::write(toParent[1], name.c_str(), name.size()) != ssize_t(name.size())) _exit(1);
            ::close(toParent[1]);
            char never;
            while (::read(fromParent[0], &never, 1) != 0) {
            }
            _exit(0);
        }
        ::close(toParent[1]);
        ::close(fromParent[0]);
        myHold = fromParent[1];
        char name[256] = {};
        if (::read(toParent[0], name, sizeof name - 1) > 0) myTemporary = name;
        ::close(toParent[0]);
    }
    ~SaveInTheMiddle() { killNow(); }
    SaveInTheMiddle(const SaveInTheMiddle&) = delete;
    SaveInTheMiddle& operator=(const SaveInTheMiddle&) = delete;

    void killNow()
    {
        if (myPid > 0) {
            ::kill(myPid, SIGKILL);
            ::waitpid(myPid, nullptr, 0);
        }
        myPid = -1;
        if (myHold >= 0) ::close(myHold);
        myHold = -1;
    }
    // Its temporary file's name; empty when it could not start.
    const std::string& temporary() const { return myTemporary; }

private:
    pid_t myPid = -1;
    int myHold = -1;
    std::string myTemporary;
};

TEST(SaveLeftovers, ASaveKilledMidwayLeavesNoTemporaryPastTheNextSave)
{
    ScratchDirectory dir;
    writeFile(dir.path() / "out.wrl", "old model");
    SaveInTheMiddle killed(dir.path() / "out.wrl");
    const std::string temporary = killed.temporary();
    ASSERT_EQ(temporary.rfind(".morvendil-", 0), 0u) << temporary;

    // Another save while that one still runs leaves its temporary alone.
    ASSERT_TRUE(saveModel(dir));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{temporary, "out.wrl", "out.wrl.png"}));
    EXPECT_EQ(readFile(dir.path() / temporary), "half a mod");

    // Killed: the old file stays, its temporary too, until the next save.
    writeFile(dir.path() / "out.wrl", "old model");
    killed.killNow();
    EXPECT_EQ(readFile(dir.path() / "out.wrl"), "old model");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{temporary, "out.wrl", "out.wrl.png"}));
    ASSERT_TRUE(saveModel(dir));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wrl", "out.wrl.png"}));
    EXPECT_NE(readFile(dir.path() / "out.wrl"), "old model");
}

TEST(SaveLeftovers, OnlyOurOwnTemporariesOfEndedSavesAreRemoved)
{
    ScratchDirectory dir;
    const std::string ended = std::to_string(endedProcess());
    const std::vector<std::string> removed = {".morvendil-" + ended + "-0.tmp", ".morvendil-" + ended + "-17.tmp"};
    std::vector<std::string> kept = {
        // Of a process that runs: this one, and the first one.
        ".morvendil-" + std::to_string(::getpid()) + "-999.tmp",
        ".morvendil-1-0.tmp",
        // Not of our naming.
        ".morvendil-" + ended + "-0.tmp.keep",
        "morvendil-" + ended + "-0.tmp",
        ".morvendil-" + ended + ".tmp",
        ".morvendil-" + ended + "-x.tmp",
        ".morvendil--0.tmp",
        ".morvendil-" + ended + "-.tmp",
        ".other-" + ended + "-0.tmp",
        "notes.txt",
    };
    for (const std::string& name : removed) writeFile(dir.path() / name, "left by a killed save");
    for (const std::string& name : kept) writeFile(dir.path() / name, "kept");

    // Held as a live save holds its temporary, by one whose process number
    // means nothing here (another process namespace).
    const std::string locked = ".morvendil-" + ended + "-1.tmp";
    writeFile(dir.path() / locked, "kept");
    const int holder = ::open((dir.path() / locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    kept.push_back(locked);
    // Our naming on things that are no file of ours: a folder, a link (and
    // the file it names), a FIFO.
    const std::string folder = ".morvendil-" + ended + "-2.tmp", link = ".morvendil-" + ended + "-3.tmp",
                      fifo = ".morvendil-" + ended + "-4.tmp";
    fs::create_directory(dir.path() / folder);
    writeFile(dir.path() / "linked", "kept");
    fs::create_symlink("linked", dir.path() / link);
    ASSERT_EQ(::mkfifo((dir.path() / fifo).c_str(), 0600), 0);
    for (const std::string& name : {folder, std::string("linked"), link, fifo}) kept.push_back(name);

    ASSERT_TRUE(saveModel(dir));
    ::close(holder);
    kept.push_back("out.wrl");
    kept.push_back("out.wrl.png");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(dir.names(), kept);
    for (const std::string& name : kept) {
        if (fs::is_regular_file(fs::symlink_status(dir.path() / name)) && name.rfind("out.wrl", 0) != 0) {
            EXPECT_EQ(readFile(dir.path() / name), "kept") << name;
        }
    }
}

}  // namespace
