// A save that fails returns false, changes no existing file and leaves no
// temporary behind: unwritable places, a full disk in the middle of the model
// or of the image (a file size limit in a child process), invalid meshes.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "export/JPEGWriter.h"
#include "export/MeshExporter.h"
#include "export/PNGWriter.h"
#include "tests/export/ExportTestSupport.h"

using namespace exporttest;

namespace {

// Runs `body` in a child process whose files may not grow beyond `limit`
// bytes (writes beyond it fail instead of raising SIGXFSZ). The child's
// exit status: 0 when `body` returned false as it should, 1 when it claimed
// success, 2 when its trace named a temporary file or not the real path.
int runWithFileSizeLimit(rlim_t limit, const std::function<bool(const std::string& trace)>& body,
                         const std::string& realPath)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        TraceRecorder trace;
        bool ok = body(trace.text());
        int status = ok ? 1 : 0;
        if (!ok && (trace.text().find(".morvendil-") != std::string::npos ||
                    (!realPath.empty() && trace.text().find(realPath) == std::string::npos)))
            status = 2;
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

struct OldFiles {
    explicit OldFiles(const ScratchDirectory& d) : dir(d)
    {
        writeFile(dir.path() / "out.wrl", "old model");
        writeFile(dir.path() / "out.wrl.png", "old png");
        writeFile(dir.path() / "out.wrl.jpg", "old jpg");
    }
    void expectUnchanged() const
    {
        EXPECT_EQ(readFile(dir.path() / "out.wrl"), "old model");
        EXPECT_EQ(readFile(dir.path() / "out.wrl.png"), "old png");
        EXPECT_EQ(readFile(dir.path() / "out.wrl.jpg"), "old jpg");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wrl", "out.wrl.jpg", "out.wrl.png"}));
    }
    const ScratchDirectory& dir;
};

struct FullDiskCase {
    const char* what;
    int format;
    int textureFormat;
    bool largeModel;  // otherwise a large image
};

const FullDiskCase kFullDiskCases[] = {
    {"VRML97 model text", kExportVRML97, kTexturePNG, true},
    {"X3D model text", kExportX3D, kTextureJPEG, true},
    {"Inventor model text", kExportInventor, kTexturePNG, true},
    {"PNG image", kExportVRML97, kTexturePNG, false},
    {"JPEG image", kExportX3D, kTextureJPEG, false},
};

TEST(SaveFailures, FullDiskKeepsTheOldFiles)
{
    for (const FullDiskCase& c : kFullDiskCases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        OldFiles old(dir);
        RefPointer<CompactMesh> mesh = c.largeModel ? largeMesh() : smallMesh();
        RefPointer<Image> atlas = c.largeModel ? patternImage(4, 4) : noiseImage(512);
        // The trace names the file that failed (the JPEG writer reports on
        // standard error instead).
        const std::string realPath = c.largeModel                        ? dir / "out.wrl"
                                     : c.textureFormat == kTexturePNG ? dir / "out.wrl.png"
                                                                      : "";
        // The reason names the file that failed, as the caller named it, in
        // the system's words.
        const std::string failedFile = c.largeModel                        ? dir / "out.wrl"
                                       : c.textureFormat == kTexturePNG ? dir / "out.wrl.png"
                                                                        : dir / "out.wrl.jpg";
        int status = runWithFileSizeLimit(
            64 * 1024,
            [&](const std::string&) {
                RefPointer<MeshExporter> exporter = createMeshExporter(c.format);
                exporter->setAtlasImage(atlas);
                const bool saved = exporter->exportMesh(mesh.get(), dir.path().string(), "out.wrl", somePatches(),
                                                        c.textureFormat, true);
                if (!saved && exporter->failure() != failedFile + ": File too large") _exit(3);
                return saved;
            },
            realPath);
        EXPECT_EQ(status, 0) << "3: the reason is not \"" << failedFile << ": File too large\"";
        old.expectUnchanged();
    }
}

TEST(SaveFailures, FullDiskInTheImageWritersAlone)
{
    ScratchDirectory dir;
    OldFiles old(dir);
    RefPointer<Image> atlas = noiseImage(512);
    EXPECT_EQ(runWithFileSizeLimit(
                  64 * 1024, [&](const std::string&) { return PNGWriter::write(dir / "out.wrl.png", atlas); },
                  dir / "out.wrl.png"),
              0);
    EXPECT_EQ(runWithFileSizeLimit(
                  64 * 1024,
                  [&](const std::string&) {
                      return writeJPEG((dir / "out.wrl.jpg").c_str(), atlas->myData, 512, 512, 100);
                  },
                  ""),
              0);
    old.expectUnchanged();
}

// Without the limit the same saves succeed and replace the old files.
TEST(SaveFailures, TheSameSaveSucceedsWithRoom)
{
    ScratchDirectory dir;
    OldFiles old(dir);
    RefPointer<MeshExporter> exporter = createMeshExporter(kExportVRML97);
    exporter->setAtlasImage(noiseImage(64));
    ASSERT_TRUE(exporter->exportMesh(largeMesh().get(), dir.path().string(), "out.wrl", somePatches(), kTexturePNG, true));
    EXPECT_NE(readFile(dir.path() / "out.wrl"), "old model");
    EXPECT_NE(readFile(dir.path() / "out.wrl.png"), "old png");
    EXPECT_EQ(readFile(dir.path() / "out.wrl.jpg"), "old jpg");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wrl", "out.wrl.jpg", "out.wrl.png"}));
}

// A missing directory, a "directory" that is a regular file (root ignores
// read-only directories, so this stands in for an unwritable one), and a
// model or image name taken by a directory: each named with its reason.
TEST(SaveFailures, UnwritablePlacesChangeNothing)
{
    for (int format : {kExportVRML97, kExportX3D, kExportInventor}) {
        ScratchDirectory dir;
        writeFile(dir.path() / "file", "x");
        fs::create_directory(dir.path() / "taken.wrl");
        fs::create_directory(dir.path() / "image.wrl.png");
        struct Place {
            std::string directory, name;
            std::string failure;  // the file named and why
        };
        const Place places[] = {
            {dir / "missing", "a.wrl", dir / "missing/a.wrl: No such file or directory"},
            {dir / "file", "a.wrl", dir / "file/a.wrl: Not a directory"},
            {dir.path().string(), "taken.wrl", dir / "taken.wrl: Is a directory"},
            {dir.path().string(), "image.wrl", dir / "image.wrl.png: Is a directory"},
            {dir.path().string(), "", dir / ": no file name"}};
        for (const Place& place : places) {
            SCOPED_TRACE(place.directory + " " + place.name + " format " + std::to_string(format));
            TraceRecorder trace;
            RefPointer<MeshExporter> exporter = createMeshExporter(format);
            exporter->setAtlasImage(patternImage(2, 2));
            EXPECT_FALSE(exporter->exportMesh(smallMesh().get(), place.directory, place.name, somePatches(),
                                              kTexturePNG, true));
            const std::string real = (fs::path(place.directory) / place.name).string();
            EXPECT_NE(trace.text().find("Error opening file \"" + real + "\""), std::string::npos) << trace.text();
            EXPECT_EQ(exporter->failure(), place.failure);
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"file", "image.wrl.png", "taken.wrl"}));
            EXPECT_TRUE(fs::is_empty(dir.path() / "taken.wrl"));
        }
    }
}

// Indices outside their arrays and numbers that no reader accepts are
// refused before any file is touched.
TEST(SaveFailures, InvalidMeshesAreRefused)
{
    struct Breakage {
        const char* what;
        bool normals;
        void (*apply)(CompactMesh&);
    };
    const Breakage breakages[] = {
        {"vertex index past the end", false, [](CompactMesh& m) { m.myTriangles[1].vertices[2] = 4; }},
        {"NIL vertex", false, [](CompactMesh& m) { m.myTriangles[0].vertices[0] = -1; }},
        {"normal index past the end", true, [](CompactMesh& m) { m.myTriangles[0].normal = 2; }},
        {"infinite coordinate", false, [](CompactMesh& m) { m.myVertices[3].y = INFINITY; }},
        {"NaN normal", true, [](CompactMesh& m) { m.myNormals[0].x = NAN; }},
    };
    for (const Breakage& b : breakages) {
        SCOPED_TRACE(b.what);
        ScratchDirectory dir;
        RefPointer<CompactMesh> mesh = smallMesh();
        b.apply(*mesh);
        for (int format : {kExportVRML97, kExportX3D, kExportInventor})
            EXPECT_FALSE(createMeshExporter(format)->exportMesh(mesh.get(), dir.path().string(), "m", {}, 0, b.normals));
        EXPECT_FALSE(createMeshExporter(kExportX3D)->exportMesh(nullptr, dir.path().string(), "m", {}, 0, true));
        EXPECT_TRUE(dir.names().empty());
    }
    // The same normal index is fine when no normals are written.
    ScratchDirectory dir;
    RefPointer<CompactMesh> mesh = smallMesh();
    mesh->myTriangles[0].normal = -1;
    EXPECT_TRUE(createMeshExporter(kExportVRML97)->exportMesh(mesh.get(), dir.path().string(), "m", {}, 0, false));
}

}  // namespace
