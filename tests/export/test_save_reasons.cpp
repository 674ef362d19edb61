// A save that fails says why as the system does: the file that could not be
// written (the model or its image, with the folder as the caller named it)
// and the reason of the step that failed, for a missing folder, a file in
// place of the folder, a read-only file system and a full disk. The old
// files stay as they were and no temporary is left.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export/FileOutputStream.h"
#include "export/MeshExporter.h"
#include "tests/PrivateMount.h"
#include "tests/export/ExportTestSupport.h"

using namespace exporttest;

namespace {

const char kOldModel[] = "old model";
const char kOldImage[] = "old image";

struct Cause {
    const char* what;
    int textureFormat;
    bool largeModel;            // else a large image
    const char* failedSuffix;   // the file named: "" the model, else the image's suffix
};

struct Outcome {
    bool saved = false;
    std::string failure;
};

Outcome save(const fs::path& folder, const Cause& cause)
{
    RefPointer<MeshExporter> exporter = createMeshExporter(kExportVRML97);
    exporter->setAtlasImage(cause.largeModel ? patternImage(4, 4) : noiseImage(512));
    RefPointer<CompactMesh> mesh = cause.largeModel ? largeMesh() : smallMesh();
    Outcome out;
    out.saved = exporter->exportMesh(mesh.get(), folder.string(), "out.wrl", somePatches(), cause.textureFormat, true);
    out.failure = exporter->failure();
    return out;
}

std::string imageName(int textureFormat)
{
    return textureFormat == kTextureJPEG ? "out.wrl.jpg" : "out.wrl.png";
}

void writeOldFiles(const fs::path& folder, int textureFormat)
{
    writeFile(folder / "out.wrl", kOldModel);
    writeFile(folder / imageName(textureFormat), kOldImage);
}

void expectOldFiles(const fs::path& folder, int textureFormat)
{
    EXPECT_EQ(readFile(folder / "out.wrl"), kOldModel);
    EXPECT_EQ(readFile(folder / imageName(textureFormat)), kOldImage);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"out.wrl", imageName(textureFormat)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "no temporary is left";
}

const Cause kModel{"the model", kTexturePNG, true, ""};
const Cause kPNG{"the PNG image", kTexturePNG, false, ".png"};
const Cause kJPEG{"the JPEG image", kTextureJPEG, false, ".jpg"};

}  // namespace

TEST(SaveReasons, AFolderThatIsNotThereOrIsAFileIsNamedWithTheReason)
{
    ScratchDirectory dir;
    writeFile(dir.path() / "file", "x");
    struct Case {
        std::string folder;
        const char* reason;
    };
    const Case cases[] = {{dir / "missing", "No such file or directory"}, {dir / "file", "Not a directory"}};
    for (const Case& c : cases)
        for (const Cause& cause : {kModel, kJPEG}) {
            SCOPED_TRACE(c.folder + " " + cause.what);
            const Outcome out = save(c.folder, cause);
            EXPECT_FALSE(out.saved);
            // The model is opened first: it is the file named.
            EXPECT_EQ(out.failure, c.folder + "/out.wrl: " + c.reason);
            EXPECT_EQ(readFile(dir.path() / "file"), "x");
            EXPECT_FALSE(fs::exists(dir.path() / "missing"));
        }
}

// Permission bits do not stop root: a read-only mount does, for everyone.
TEST(SaveReasons, AReadOnlyFolderIsNamedWithTheReasonAndKeepsTheOldFiles)
{
    ScratchDirectory dir;
    for (const Cause& cause : {kModel, kJPEG}) {
        SCOPED_TRACE(cause.what);
        const fs::path real = dir.path() / (std::string("ro") + cause.failedSuffix);
        fs::create_directory(real);
        writeOldFiles(real, cause.textureFormat);
        PrivateMount view = PrivateMount::readOnlyView(real);
        fs::path folder = view.path();
        std::string reason = "Read-only file system";
        if (!view.available()) {
            // Without mounts, only a user other than root is stopped by the
            // bits. A machine that allows neither has the causes of the
            // other tests.
            if (geteuid() == 0) GTEST_SKIP() << "root without a read-only mount (" << view.why() << ")";
            fs::permissions(real, fs::perms::owner_read | fs::perms::owner_exec);
            folder = real;
            reason = "Permission denied";
        }
        const Outcome out = save(folder, cause);
        fs::permissions(real, fs::perms::owner_all);
        EXPECT_FALSE(out.saved);
        EXPECT_EQ(out.failure, (folder / "out.wrl").string() + ": " + reason);
        expectOldFiles(real, cause.textureFormat);
    }
}

// A disk that fills up in the middle of the model or of either image: the
// file that did not fit is named.
TEST(SaveReasons, AFullDiskIsNamedWithTheReasonAndKeepsTheOldFiles)
{
    ScratchDirectory dir;
    for (const Cause& cause : {kModel, kPNG, kJPEG}) {
        SCOPED_TRACE(cause.what);
        const fs::path point = dir.path() / (std::string("disk") + cause.failedSuffix);
        fs::create_directory(point);
        // Room for the old files and some 50 KB: less than the large model's
        // text or the noise image.
        PrivateMount disk = PrivateMount::smallDisk(point, 64 * 1024);
        // Without one, the file size limit of SaveFailures.FullDiskKeepsTheOldFiles
        // stands in for it.
        if (!disk.available()) GTEST_SKIP() << "no private tmpfs (" << disk.why() << ")";
        writeOldFiles(disk.path(), cause.textureFormat);
        const Outcome out = save(disk.path(), cause);
        EXPECT_FALSE(out.saved);
        EXPECT_EQ(out.failure, (disk.path() / "out.wrl").string() + cause.failedSuffix + ": No space left on device");
        expectOldFiles(disk.path(), cause.textureFormat);
    }
}

// The model's stream keeps the reason of the write that failed, which the
// standard library's file streams lose.
TEST(SaveReasons, TheModelStreamKeepsTheReasonOfAFailedWrite)
{
    FileOutputStream full;
    ASSERT_TRUE(full.open("/dev/full"));
    const std::string line(1000, 'x');
    for (int i = 0; i < 200 && full.good(); ++i) full << line << '\n';
    EXPECT_FALSE(full.good()) << "a write failed on the way";
    EXPECT_FALSE(full.close());
    EXPECT_EQ(full.error(), std::errc::no_space_on_device);
    EXPECT_EQ(full.error().message(), "No space left on device");

    // One that cannot be opened says why; one that writes fine has no error.
    ScratchDirectory dir;
    FileOutputStream missing;
    EXPECT_FALSE(missing.open(dir.path() / "no" / "file"));
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    FileOutputStream fine;
    ASSERT_TRUE(fine.open(dir.path() / "file"));
    for (int i = 0; i < 200; ++i) fine << line << '\n';
    EXPECT_TRUE(fine.close());
    EXPECT_FALSE(fine.error());
    EXPECT_EQ(fs::file_size(dir.path() / "file"), 200u * 1001u);
}
