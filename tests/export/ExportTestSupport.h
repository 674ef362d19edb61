#pragma once
// Fixtures and helpers of the export tests: a small textured mesh, scratch
// directories, file reading, running a program, reading the trace log.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/CompactMesh.h"
#include "core/Image.h"
#include "core/RefPointer.h"
#include "core/TraceStream.h"
#include "tests/TestTempDir.h"
#include "tests/TestTraceCapture.h"

extern char** environ;

namespace exporttest {

namespace fs = std::filesystem;

// Two triangles sharing an edge, with coordinates that show the number
// format (0.5, 100, an exponent below -4 and one of 6, a negative value),
// two face normals and six texture coordinates: each triangle its own three,
// stored in another order than the positions, so that no texture index
// equals the position index of its corner.
inline RefPointer<CompactMesh> smallMesh()
{
    RefPointer<CompactMesh> mesh(new CompactMesh());
    mesh->myVertices = {{0, 0, 0}, {100, 0, 0}, {100, 0.5f, 1e-5f}, {-2.25f, 1.5e6f, 0}};
    mesh->myNormals = {{0, 0, 1}, {0, -0.707f, 0.707f}};
    mesh->myTexCoords = {{0.875f, 0.75f}, {0.125f, 0.75f},  {0.125f, 0.25f},
                         {0.25f, 0.125f}, {0.0625f, 0.0625f}, {0.25f, 0.375f}};
    CompactTriangle a(0, 1, 2, 0);
    a.texCoords[0] = 4; a.texCoords[1] = 3; a.texCoords[2] = 5;
    CompactTriangle b(0, 2, 3, 1);
    b.texCoords[0] = 2; b.texCoords[1] = 0; b.texCoords[2] = 1;
    mesh->myTriangles = {a, b};
    return mesh;
}

// An RGBA image whose every pixel differs: (x * 40 + 10, y * 60 + 5, x + y * w, alpha).
inline RefPointer<Image> patternImage(int width, int height, uint8_t alpha = 0)
{
    RefPointer<Image> image(new Image());
    const int size[2] = {width, height};
    image->set(size, 4, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image->pixel(x, y);
            p[0] = uint8_t(x * 40 + 10);
            p[1] = uint8_t(y * 60 + 5);
            p[2] = uint8_t(x + y * width);
            p[3] = alpha;
        }
    return image;
}

// A mesh whose text runs to a few hundred kilobytes.
inline RefPointer<CompactMesh> largeMesh()
{
    RefPointer<CompactMesh> mesh = smallMesh();
    for (int i = 0; i < 20000; ++i) {
        mesh->myVertices.push_back({i * 0.001f, 1.0f / float(i + 3), 12345.6f});
        mesh->myTriangles.push_back(mesh->myTriangles[size_t(i % 2)]);
    }
    return mesh;
}

// An image that does not compress: about 1 MB as PNG and as JPEG.
inline RefPointer<Image> noiseImage(int side)
{
    RefPointer<Image> image = patternImage(side, side);
    uint32_t state = 12345;
    for (size_t i = 0; i < image->byteCount(); ++i) {
        state = state * 1664525u + 1013904223u;
        image->myData[i] = uint8_t(state >> 24);
    }
    return image;
}

// One stand-in patch: only whether the list is empty counts.
inline std::vector<RefPointer<Image>> somePatches()
{
    return {patternImage(1, 1)};
}

// A fresh empty directory for the written files, with the names in it.
class ScratchDirectory : public TestTempDir {
public:
    ScratchDirectory() : TestTempDir("morvendil-export") {}
    std::string operator/(const std::string& name) const { return (path() / name).string(); }
    // The names in the directory, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs a program with arguments (no shell); its exit status, -1 when it
// could not run.
inline int runProgram(const std::vector<std::string>& arguments, bool quiet = true)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline std::string percentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

using TraceRecorder = TestTraceCapture;

}  // namespace exporttest
