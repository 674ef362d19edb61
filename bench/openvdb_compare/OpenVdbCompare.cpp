// openvdb-compare MODEL [--resolution R] [--threads N] [--rounds K]: loads
// MODEL once, then reconstructs it twice per round, measuring time and the memory each run adds to the
// loaded scene (peak resident size, reset before each run):
//   - OpenVDB: meshToVolume (narrow-band level set of the scene's welded
//     triangles, R voxels across the model's longest side) + volumeToMesh;
//   - the dual contouring tool, laid out as the resample stage lays it.
// Prints one "compare:" line per run and the ratios (wall time, CPU time,
// added memory) for each round. Only the first round's memory figures hold:
// later rounds start with memory the allocators kept from earlier ones.

#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "pipeline/MorvendixScene.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "intake/InventorLibrary.h"

namespace {

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Restarts the peak resident size at the current size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// User plus system time of the process so far.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct RunResult {
    double seconds;
    double cpu;
    long addedPeakKb;
    size_t vertices, faces;
};

RunResult runOpenVdb(const Mesh& mesh, double voxelSize)
{
    std::vector<openvdb::Vec3s> points;
    points.reserve(mesh.myVertices.size());
    for (const MeshVertex& v : mesh.myVertices) points.emplace_back(v.position.x, v.position.y, v.position.z);
    std::vector<openvdb::Vec3I> triangles;
    triangles.reserve(mesh.myTriangles.size());
    for (size_t t = 0; t < mesh.myTriangles.size(); ++t) {
        int v[3];
        mesh.getTriangleVertices(int(t), v);
        if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0) triangles.emplace_back(v[0], v[1], v[2]);
    }
    const long base = statusKb("VmRSS:");
    resetPeak();
    const double start = now(), cpuStart = cpuSeconds();
    openvdb::math::Transform::Ptr xform = openvdb::math::Transform::createLinearTransform(voxelSize);
    std::vector<openvdb::Vec4I> quads;
    openvdb::FloatGrid::Ptr grid =
        openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*xform, points, triangles, quads, 3.0f);
    std::vector<openvdb::Vec3s> outPoints;
    std::vector<openvdb::Vec3I> outTriangles;
    std::vector<openvdb::Vec4I> outQuads;
    openvdb::tools::volumeToMesh(*grid, outPoints, outTriangles, outQuads, 0.0, 0.0);
    const double seconds = now() - start, cpu = cpuSeconds() - cpuStart;
    const long peak = statusKb("VmHWM:");
    return {seconds, cpu, peak - base, outPoints.size(), outTriangles.size() + 2 * outQuads.size()};
}

RunResult runDualContouring(MorvendixScene& s, int resolution, int threads)
{
    const double l = std::max({s.myBoundingBoxSize[0], s.myBoundingBoxSize[1], s.myBoundingBoxSize[2]});
    const double margin = 2 * l / resolution;
    const Vec3d origin(s.myBoundingBoxOrigin[0] - margin, s.myBoundingBoxOrigin[1] - margin,
                       s.myBoundingBoxOrigin[2] - margin);
    const double edge = l + 2 * margin;
    const long base = statusKb("VmRSS:");
    resetPeak();
    const double start = now(), cpuStart = cpuSeconds();
    RunResult r{};
    {
        RefPointer<DualContourOctreeTool> tool =
            new DualContourOctreeTool(s.myOriginalMesh.get(), s.myEdgeFinder.get());
        tool->setThreadCount(threads);
        tool->setup(resolution, origin, Vec3d(edge, edge, edge), 0, 8);
        if (!tool->createVoxelVolume(s.myTriangleOctree.get(), nullptr)) std::fprintf(stderr, "resample failed\n");
        r.seconds = now() - start;
        r.cpu = cpuSeconds() - cpuStart;
        r.addedPeakKb = statusKb("VmHWM:") - base;
        r.vertices = tool->getMesh()->myVertices.size();
        r.faces = size_t(tool->getMesh()->numValidTriangles());
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: openvdb-compare MODEL [--resolution R] [--threads N] [--rounds K]\n");
        return 2;
    }
    int resolution = 256, threads = 0, rounds = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--resolution") resolution = std::atoi(argv[i + 1]);
        else if (option == "--threads") threads = std::atoi(argv[i + 1]);
        else if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    openvdb::initialize();
    initInventorLibrary();
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    if (!scene->readInventorScene(argv[1])) return 1;
    std::fflush(stdout);
    const double l =
        std::max({scene->myBoundingBoxSize[0], scene->myBoundingBoxSize[1], scene->myBoundingBoxSize[2]});

    // Rounds alternate the two, so that load from elsewhere meets both alike.
    for (int round = 0; round < rounds; ++round) {
        RunResult vdb = runOpenVdb(*scene->myOriginalMesh, l / resolution);
        RunResult dc = runDualContouring(*scene, resolution, threads);
        std::fflush(stdout);
        std::printf("compare: openvdb resolution=%d seconds=%.3f cpu=%.3f added_peak_kb=%ld vertices=%zu faces=%zu\n",
                    resolution, vdb.seconds, vdb.cpu, vdb.addedPeakKb, vdb.vertices, vdb.faces);
        std::printf("compare: resample resolution=%d seconds=%.3f cpu=%.3f added_peak_kb=%ld vertices=%zu faces=%zu\n",
                    resolution, dc.seconds, dc.cpu, dc.addedPeakKb, dc.vertices, dc.faces);
        std::printf("compare: ratio time=%.3f cpu=%.3f memory=%.3f\n", dc.seconds / vdb.seconds, dc.cpu / vdb.cpu,
                    double(dc.addedPeakKb) / double(vdb.addedPeakKb));
        std::fflush(stdout);
    }
    return 0;
}
