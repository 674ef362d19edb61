// morvendil-bench-export [GRID] [DIRECTORY]: a textured grid of 2 x GRID^2
// triangles (default GRID 708, about 10^6 triangles) and a 2048 x 2048
// atlas, written in each model format with normals; then the atlas alone as
// PNG and as JPEG. Prints one line per file: seconds and bytes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/CompactMesh.h"
#include "core/NumberFormat.h"
#include "export/JPEGWriter.h"
#include "export/MeshExporter.h"
#include "export/PNGWriter.h"

namespace {

// Seconds on the steady clock, used only as differences between two calls.
double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An (n+1) x (n+1) vertex grid with two triangles per cell: n = 708 gives 502,681 vertices and
// 1,002,528 triangles.
RefPointer<CompactMesh> gridMesh(int n)
{
    RefPointer<CompactMesh> mesh(new CompactMesh());
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            // z follows (7x + 3y) mod 11 so the grid is not flat; each texture coordinate sits at
            // the centre of its cell in [0, 1].
            mesh->myVertices.push_back({x * 0.37f, y * 0.41f, float((x * 7 + y * 3) % 11) * 0.013f});
            mesh->myTexCoords.push_back({(x + 0.5f) / float(n + 1), (y + 0.5f) / float(n + 1)});
        }
    // Only 1000 normals exist, and triangles wrap their index with % 1000: cell i = 700 gives
    // normals 400 and 401.
    for (int k = 0; k < 1000; ++k) mesh->myNormals.push_back({k * 0.001f, 0.6f, 0.8f});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // i is the cell's lower-left vertex; i + 1 is to its right, i + n + 1 above it and i +
            // n + 2 diagonal; with one texture coordinate per vertex, the texture indices equal
            // the vertex indices.
            int i = y * (n + 1) + x;
            CompactTriangle a(i, i + 1, i + n + 2, (2 * i) % 1000), b(i, i + n + 2, i + n + 1, (2 * i + 1) % 1000);
            a.texCoords[0] = i; a.texCoords[1] = i + 1; a.texCoords[2] = i + n + 2;
            b.texCoords[0] = i; b.texCoords[1] = i + n + 2; b.texCoords[2] = i + n + 1;
            mesh->myTriangles.push_back(a);
            mesh->myTriangles.push_back(b);
        }
    return mesh;
}

// Each 8x8 block has one colour; the uint8_t casts wrap products past 255.
RefPointer<Image> atlasImage(int side)
{
    RefPointer<Image> image(new Image());
    const int size[2] = {side, side};
    image->set(size, 4, nullptr);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t* p = image->pixel(x, y);
            // Patches of flat colour, as a baked atlas mostly is.
            p[0] = uint8_t((x / 8) * 37);
            p[1] = uint8_t((y / 8) * 53);
            p[2] = uint8_t((x / 8 + y / 8) * 11);
            p[3] = 255;
        }
    return image;
}

// A missing file or any error gives 0, so a run whose file was not written reports 0 bytes instead
// of throwing.
uintmax_t bytesOf(const std::filesystem::path& path)
{
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and grid 0 builds a single vertex with no
    // triangles.
    const int grid = argc > 1 ? std::atoi(argv[1]) : 708;
    const std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    RefPointer<CompactMesh> mesh = gridMesh(grid);
    RefPointer<Image> atlas = atlasImage(2048);
    // The same atlas is both the exporter's atlas image and the only patch.
    MeshExporter::PatchList patches = {atlas};
    std::printf("mesh: %zu vertices, %zu triangles; atlas 2048x2048\n", mesh->myVertices.size(),
                mesh->myTriangles.size());

    struct Run {
        const char* name;
        int format;
        int textureFormat;
    };
    const Run runs[] = {{"vrml97", kExportVRML97, kTextureNone},
                        {"x3d", kExportX3D, kTextureNone},
                        {"inventor", kExportInventor, kTextureNone},
                        {"vrml97+png", kExportVRML97, kTexturePNG},
                        {"x3d+jpeg", kExportX3D, kTextureJPEG}};
    int status = 0;
    for (const Run& run : runs) {
        const std::string name = std::string("morvendil-bench-export.") + run.name;
        RefPointer<MeshExporter> exporter = createMeshExporter(run.format);
        exporter->setAtlasImage(atlas);
        const double start = now();
        bool ok = exporter->exportMesh(mesh.get(), dir.string(), name, patches, run.textureFormat, true);
        const double seconds = now() - start;
        // The byte count is the model file plus the texture file beside it, whose extension
        // follows the texture format.
        uintmax_t bytes = bytesOf(dir / name);
        if (run.textureFormat != kTextureNone)
            bytes += bytesOf(dir / (name + (run.textureFormat == kTextureJPEG ? ".jpg" : ".png")));
        std::printf("%-12s ok=%d seconds=%s bytes=%ju\n", run.name, ok, formatFixed(seconds, 3).c_str(), bytes);
        if (!ok) status = 1;
        // Every run removes all three possible outputs; removing a file that was never written
        // just returns false.
        std::filesystem::remove(dir / name);
        std::filesystem::remove(dir / (name + ".png"));
        std::filesystem::remove(dir / (name + ".jpg"));
    }
    const std::filesystem::path png = dir / "morvendil-bench-export.png";
    const std::filesystem::path jpg = dir / "morvendil-bench-export.jpg";
    double start = now();
    bool ok = PNGWriter::write(png.string(), atlas);
    std::printf("%-12s ok=%d seconds=%s bytes=%ju\n", "png", ok, formatFixed(now() - start, 3).c_str(), bytesOf(png));
    start = now();
    // Writes the atlas's raw data straight to JPEG at quality 100, with the 2048 x 2048 size given
    // to match atlasImage(2048).
    bool okJpeg = writeJPEG(jpg.c_str(), atlas->myData, 2048, 2048, 100);
    std::printf("%-12s ok=%d seconds=%s bytes=%ju\n", "jpeg", okJpeg, formatFixed(now() - start, 3).c_str(), bytesOf(jpg));
    std::filesystem::remove(png);
    std::filesystem::remove(jpg);
    // Exits with 1 if any export or either image write failed.
    return status || !ok || !okJpeg;
}
