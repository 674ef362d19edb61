// What a save does to the thing standing at the model's or the atlas's path:
// a file is replaced by renaming a complete new one over it, keeping its
// permission bits and owner; a link is kept and the file it leads to is
// replaced; a FIFO or anything else that is no regular file is refused and
// left alone. The atlas is in place before the model that names it.

#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "export/MeshExporter.h"
#include "export/VRML97Exporter.h"
#include "tests/TestOutputCapture.h"
#include "tests/TestRequirement.h"
#include "tests/export/ExportTestSupport.h"

using namespace exporttest;

namespace {

// The umask of a test, restored after it.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : myPrevious(::umask(mask)) {}
    ~ScopedUmask() { ::umask(myPrevious); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t myPrevious;
};

struct stat lstatOf(const fs::path& path)
{
    struct stat s {};
    ::lstat(path.c_str(), &s);
    return s;
}

mode_t modeOf(const fs::path& path)
{
    return lstatOf(path).st_mode & 07777;
}

// Temporary files left anywhere below `root`.
std::vector<std::string> temporaries(const fs::path& root)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().rfind(".morvendil-", 0) == 0) out.push_back(entry.path().string());
    return out;
}

bool startsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

// The model out.wrl of a textured VRML97 save, the atlas beside it.
bool saveModel(const ScratchDirectory& dir, int textureFormat, RefPointer<MeshExporter> exporter = {})
{
    if (!exporter) exporter = createMeshExporter(kExportVRML97);
    exporter->setAtlasImage(patternImage(4, 4));
    return exporter->exportMesh(smallMesh().get(), dir.path().string(), "out.wrl", somePatches(), textureFormat,
                                false);
}

// Which of the saved files a case puts its thing at.
struct Subject {
    const char* name;
    int textureFormat;
    const char* magic;  // how the new file starts
};

const Subject kSubjects[] = {
    {"out.wrl", kTexturePNG, "#VRML V2.0 utf8"},
    {"out.wrl.png", kTexturePNG, "\x89PNG"},
    {"out.wrl.jpg", kTextureJPEG, "\xFF\xD8\xFF"},
};

constexpr mode_t kUmask = 027;

struct TargetCase {
    const char* what;
    // Puts the thing at `at` (in `dir`); returns the file a save writes, or
    // an empty path when the save must refuse.
    std::function<fs::path(const fs::path& dir, const fs::path& at)> setUp;
    mode_t expectedMode;  // of the written file
    const char* refusal;  // in the trace when refused
};

fs::path oldFile(const fs::path& path, mode_t mode)
{
    fs::create_directories(path.parent_path());
    writeFile(path, "old");
    ::chmod(path.c_str(), mode);
    return path;
}

const TargetCase kTargetCases[] = {
    {"nothing there", [](const fs::path&, const fs::path& at) { return at; }, 0666 & ~kUmask, nullptr},
    {"a file of mode 600", [](const fs::path&, const fs::path& at) { return oldFile(at, 0600); }, 0600, nullptr},
    {"a file of mode 751", [](const fs::path&, const fs::path& at) { return oldFile(at, 0751); }, 0751, nullptr},
    {"a read-only file", [](const fs::path&, const fs::path& at) { return oldFile(at, 0444); }, 0444, nullptr},
    {"a link to a file of mode 600",
     [](const fs::path& dir, const fs::path& at) {
         oldFile(dir / "real" / "target", 0600);
         fs::create_symlink("real/target", at);
         return dir / "real" / "target";
     },
     0600, nullptr},
    {"a chain of links, relative and absolute",
     [](const fs::path& dir, const fs::path& at) {
         oldFile(dir / "b" / "target", 0640);
         fs::create_symlink("hop", at);
         fs::create_symlink(dir / "b" / "hop", dir / "hop");
         fs::create_symlink("target", dir / "b" / "hop");
         return dir / "b" / "target";
     },
     0640, nullptr},
    {"a dangling link: its file is made",
     [](const fs::path& dir, const fs::path& at) {
         fs::create_directory(dir / "made");
         fs::create_symlink("made/new", at);
         return dir / "made" / "new";
     },
     0666 & ~kUmask, nullptr},
    {"a loop of links",
     [](const fs::path& dir, const fs::path& at) {
         fs::create_symlink("loop", at);
         fs::create_symlink(at.filename(), dir / "loop");
         return fs::path();
     },
     0, "is a loop of symbolic links"},
    {"a FIFO",
     [](const fs::path&, const fs::path& at) {
         ::mkfifo(at.c_str(), 0600);
         return fs::path();
     },
     0, "is not a regular file"},
    {"a link to a FIFO",
     [](const fs::path& dir, const fs::path& at) {
         ::mkfifo((dir / "fifo").c_str(), 0600);
         fs::create_symlink("fifo", at);
         return fs::path();
     },
     0, "is not a regular file"},
};

// Every entry below `root` but the one subject: the kind and target of
// links and the content of files, to show that nothing else changed.
std::vector<std::string> everythingBut(const fs::path& root, const fs::path& subject)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& p = entry.path();
        if (p == subject) continue;
        std::string line = p.string();
        if (entry.is_symlink())
            line += " -> " + fs::read_symlink(p).string();
        else if (entry.is_fifo())
            line += " FIFO";
        else if (entry.is_regular_file())
            line += " " + readFile(p) + " " + std::to_string(modeOf(p));
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SaveTargets, WhatStandsAtThePath)
{
    ScopedUmask mask(kUmask);
    for (const Subject& subject : kSubjects) {
        for (const TargetCase& c : kTargetCases) {
            SCOPED_TRACE(std::string(c.what) + " at " + subject.name);
            ScratchDirectory dir;
            const fs::path at = dir.path() / subject.name;
            const fs::path written = c.setUp(dir.path(), at);
            // The other files of the save, old ones where the case leaves room.
            for (const char* other : {"out.wrl", "out.wrl.png", "out.wrl.jpg"})
                if (dir.path() / other != at) writeFile(dir.path() / other, "old");
            // A reader that sees whatever a save would push into a FIFO
            // (and keeps a writer that opened it from blocking).
            int fifoReader = -1;
            for (const fs::path& fifo : {at, dir.path() / "fifo"})
                if (S_ISFIFO(lstatOf(fifo).st_mode)) fifoReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);

            const struct stat before = lstatOf(at);
            const std::vector<std::string> others = everythingBut(dir.path(), written);
            TraceRecorder trace;
            StderrCapture capturedStderr;  // the JPEG writer's messages
            const bool saved = saveModel(dir, subject.textureFormat);
            capturedStderr.take();

            if (!written.empty()) {
                ASSERT_TRUE(saved) << trace.text();
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
                EXPECT_TRUE(startsWith(readFile(written), subject.magic));
                EXPECT_EQ(modeOf(written), c.expectedMode);
                if (written != at) {
                    // The link is a link still, to the same place.
                    EXPECT_TRUE(S_ISLNK(lstatOf(at).st_mode));
                    EXPECT_EQ(lstatOf(at).st_ino, before.st_ino);
                }
            } else {
                EXPECT_FALSE(saved);
                EXPECT_NE(trace.text().find("\"" + at.string() + "\" " + c.refusal), std::string::npos)
                    << trace.text();
                char byte;
                if (fifoReader >= 0) {
                    EXPECT_LE(::read(fifoReader, &byte, 1), 0) << "something was written into the FIFO";
                }
                EXPECT_EQ(lstatOf(at).st_ino, before.st_ino);
                EXPECT_EQ(lstatOf(at).st_mode, before.st_mode);
            }
            if (fifoReader >= 0) ::close(fifoReader);
            // Nothing else changed: after a refusal not even the other file
            // of the save, and no temporary stays behind.
            std::vector<std::string> after = everythingBut(dir.path(), written);
            if (saved) {
                const fs::path partner = subject.name == std::string("out.wrl")
                                             ? dir.path() / MeshExporter::textureFileName("out.wrl", subject.textureFormat)
                                             : dir.path() / "out.wrl";
                std::erase_if(after, [&](const std::string& line) { return startsWith(line, partner.string() + " "); });
                std::vector<std::string> expected = others;
                std::erase_if(expected, [&](const std::string& line) { return startsWith(line, partner.string() + " "); });
                EXPECT_EQ(after, expected);
            } else {
                EXPECT_EQ(after, others);
            }
            EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
        }
    }
}

// Root may give the new file the old one's owner and group.
TEST(SaveTargets, AReplacedFileKeepsItsOwner)
{
    MORVENDIL_TEST_NEEDS(::geteuid() == 0, "root, to give the old file another owner");
    ScratchDirectory dir;
    for (const char* name : {"out.wrl", "out.wrl.png"}) {
        oldFile(dir.path() / name, 0640);
        ASSERT_EQ(::chown((dir.path() / name).c_str(), 4321, 8765), 0);
    }
    ASSERT_TRUE(saveModel(dir, kTexturePNG));
    for (const char* name : {"out.wrl", "out.wrl.png"}) {
        SCOPED_TRACE(name);
        const struct stat s = lstatOf(dir.path() / name);
        EXPECT_NE(readFile(dir.path() / name), "old");
        EXPECT_EQ(s.st_uid, 4321u);
        EXPECT_EQ(s.st_gid, 8765u);
        EXPECT_EQ(s.st_mode & 07777, 0640u);
    }
}

// A user saving over files they own but may not write (read-only), or
// whose group they are not in: the first is replaced keeping its bits, the
// second gets the user's group and loses the group's access, which would
// otherwise pass to the user's own group.
TEST(SaveTargets, AnotherGroupLosesItsAccess)
{
    MORVENDIL_TEST_NEEDS(::geteuid() == 0, "root, to save as another user");
    ScratchDirectory dir;
    ::chmod(dir.path().c_str(), 0777);
    const uid_t user = 4321;
    const gid_t group = 8765, otherGroup = 5555;
    oldFile(dir.path() / "out.wrl", 0640);
    ASSERT_EQ(::chown((dir.path() / "out.wrl").c_str(), user, otherGroup), 0);
    oldFile(dir.path() / "out.wrl.png", 0444);
    ASSERT_EQ(::chown((dir.path() / "out.wrl.png").c_str(), user, group), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(user) == 0;
        _exit(!dropped ? 2 : saveModel(dir, kTexturePNG) ? 0 : 1);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const struct stat model = lstatOf(dir.path() / "out.wrl"), atlas = lstatOf(dir.path() / "out.wrl.png");
    EXPECT_NE(readFile(dir.path() / "out.wrl"), "old");
    EXPECT_EQ(model.st_uid, user);
    EXPECT_EQ(model.st_gid, group);
    EXPECT_EQ(model.st_mode & 07777, 0600u);
    EXPECT_NE(readFile(dir.path() / "out.wrl.png"), "old");
    EXPECT_EQ(atlas.st_uid, user);
    EXPECT_EQ(atlas.st_mode & 07777, 0444u);
}

// The new file takes the old one's name by a rename: whoever holds the old
// file (another name for it, an open descriptor) still sees the old content,
// where a copy over it would have changed that content in place.
TEST(SaveTargets, TheOldFileIsRenamedOverNotOverwritten)
{
    for (int textureFormat : {kTexturePNG, kTextureJPEG}) {
        SCOPED_TRACE(textureFormat);
        ScratchDirectory dir;
        const std::string atlasName = MeshExporter::textureFileName("out.wrl", textureFormat);
        std::vector<int> descriptors;
        std::vector<ino_t> inodes;
        for (const std::string& name : {std::string("out.wrl"), atlasName}) {
            writeFile(dir.path() / name, "old " + name);
            fs::create_hard_link(dir.path() / name, dir.path() / ("kept-" + name));
            descriptors.push_back(::open((dir.path() / name).c_str(), O_RDONLY));
            inodes.push_back(lstatOf(dir.path() / name).st_ino);
        }
        ASSERT_TRUE(saveModel(dir, textureFormat));
        int k = 0;
        for (const std::string& name : {std::string("out.wrl"), atlasName}) {
            SCOPED_TRACE(name);
            EXPECT_NE(readFile(dir.path() / name), "old " + name);
            EXPECT_NE(lstatOf(dir.path() / name).st_ino, inodes[size_t(k)]);
            EXPECT_EQ(readFile(dir.path() / ("kept-" + name)), "old " + name);
            char text[64] = {};
            EXPECT_EQ(::pread(descriptors[size_t(k)], text, sizeof text - 1, 0), ssize_t(("old " + name).size()));
            EXPECT_EQ(std::string(text), "old " + name);
            ::close(descriptors[size_t(k)]);
            ++k;
        }
    }
}

// The file system's own record of the save: the two final names are only
// ever renamed onto, never written, and the atlas arrives first.
TEST(SaveTargets, TheAtlasArrivesBeforeTheModel)
{
    ScratchDirectory dir;
    writeFile(dir.path() / "out.wrl", "old model");
    writeFile(dir.path() / "out.wrl.png", "old png");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE), 0);
    ASSERT_TRUE(saveModel(dir, kTexturePNG));

    std::vector<std::string> arrivals, writtenFinalNames;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            const std::string name = event->len ? event->name : "";
            if (event->mask & IN_MOVED_TO)
                arrivals.push_back(name);
            else if (!startsWith(name, ".morvendil-"))
                writtenFinalNames.push_back(name);
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(arrivals, (std::vector<std::string>{"out.wrl.png", "out.wrl"}));
    EXPECT_EQ(writtenFinalNames, std::vector<std::string>{});
}

// An exporter whose atlas cannot take its name at the end: something that
// is no file takes the atlas's path while the model is written.
class AtlasLosesItsPlace : public VRML97Exporter {
protected:
    bool writeGeometry(const CompactMesh& mesh, const PatchList& patches, std::ostream& out, int textureFormat,
                       bool writeNormals) override
    {
        const fs::path atlas = MeshExporter::textureFileName(myFilePath, textureFormat);
        fs::remove(atlas);
        ::mkfifo(atlas.c_str(), 0600);
        return VRML97Exporter::writeGeometry(mesh, patches, out, textureFormat, writeNormals);
    }
};

// A model committed before its atlas would be the new model beside no new
// atlas; the atlas's failure must leave the old model as it was.
TEST(SaveTargets, AnAtlasThatCannotBeCommittedKeepsTheOldModel)
{
    ScratchDirectory dir;
    writeFile(dir.path() / "out.wrl", "old model");
    writeFile(dir.path() / "out.wrl.png", "old png");
    TraceRecorder trace;
    const RefPointer<MeshExporter> exporter(new AtlasLosesItsPlace());
    EXPECT_FALSE(saveModel(dir, kTexturePNG, exporter));
    EXPECT_EQ(readFile(dir.path() / "out.wrl"), "old model");
    EXPECT_TRUE(fs::is_fifo(dir.path() / "out.wrl.png"));
    EXPECT_NE(trace.text().find("Error replacing file \"" + (dir / "out.wrl.png") + "\""), std::string::npos)
        << trace.text();
    EXPECT_EQ(exporter->failure(), dir / "out.wrl.png: not a regular file");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

}  // namespace
