#include "reconstruction/LatticeLevelSums.h"

#include <atomic>
#include <cmath>

namespace {

typedef double V8 __attribute__((vector_size(64)));
typedef long long I8 __attribute__((vector_size(64)));

// The lane pattern of a z plane: lane l is lattice point (l % 5, l / 5);
// the padding lanes repeat point 0 so that they stay finite.
struct PlaneLanes {
    V8 x[4], y[4];
};

[[gnu::always_inline]] inline PlaneLanes planeLanes(const double xs[5], const double ys[5])
{
    alignas(64) double lx[kLatticeLanes], ly[kLatticeLanes];
    for (int l = 0; l < kLatticeLanes; ++l) {
        const int k = l < 25 ? l : 0;
        lx[l] = xs[k % 5];
        ly[l] = ys[k / 5];
    }
    PlaneLanes p;
    for (int v = 0; v < 4; ++v) {
        __builtin_memcpy(&p.x[v], lx + 8 * v, sizeof(V8));
        __builtin_memcpy(&p.y[v], ly + 8 * v, sizeof(V8));
    }
    return p;
}

[[gnu::always_inline]] inline int levelBest(const LatticeSamples& s, const double xs[5], const double ys[5],
                                            const double zs[5], double* bestError)
{
    const int n = s.count;
    const PlaneLanes lanes = planeLanes(xs, ys);
    // xy[i][lane] = (x - p.x) n.x + (y - p.y) n.y; zt[iz][i] = (z - p.z) n.z.
    V8 xy[kLatticeSamplesMax][4];
    double zt[5][kLatticeSamplesMax];
    for (int i = 0; i < n; ++i) {
        for (int v = 0; v < 4; ++v) xy[i][v] = (lanes.x[v] - s.px[i]) * s.nx[i] + (lanes.y[v] - s.py[i]) * s.ny[i];
        for (int iz = 0; iz < 5; ++iz) zt[iz][i] = (zs[iz] - s.pz[i]) * s.nz[i];
    }
    // Per lane the smallest sum and the first vector (4 iz + v) that had it;
    // the padding lanes become infinite, never below the starting error.
    const V8 padding = {0, INFINITY, INFINITY, INFINITY, INFINITY, INFINITY, INFINITY, INFINITY};
    V8 low = {};
    low += kLatticeNoError;
    I8 lowVector = {};
    for (int iz = 0; iz < 5; ++iz) {
        V8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int i = n - 1; i >= 0; --i) {
            const double z = zt[iz][i];
            const V8 d0 = xy[i][0] + z, d1 = xy[i][1] + z, d2 = xy[i][2] + z, d3 = xy[i][3] + z;
            a0 += d0 * d0;
            a1 += d1 * d1;
            a2 += d2 * d2;
            a3 += d3 * d3;
        }
        a3 += padding;
        const long long v0 = 4 * iz;
        // A NaN sum is never taken, as in the plain scan.
        lowVector = a0 < low ? v0 : lowVector;
        low = a0 < low ? a0 : low;
        lowVector = a1 < low ? v0 + 1 : lowVector;
        low = a1 < low ? a1 : low;
        lowVector = a2 < low ? v0 + 2 : lowVector;
        low = a2 < low ? a2 : low;
        lowVector = a3 < low ? v0 + 3 : lowVector;
        low = a3 < low ? a3 : low;
    }
    // The plain scan keeps the first point of the smallest sum: among the
    // lanes holding it, the one of the lowest point index.
    double best = kLatticeNoError;
    int point = -1;
    for (int l = 0; l < 8; ++l) {
        const int iz = int(lowVector[l] / 4), v = int(lowVector[l] % 4);
        const int k = iz * 25 + 8 * v + l;
        if (low[l] < best || (low[l] == best && point >= 0 && k < point)) {
            best = low[l];
            point = k;
        }
    }
    *bestError = best;
    return best < kLatticeNoError ? point : -1;
}

int levelBestPlain(const LatticeSamples& s, const double xs[5], const double ys[5], const double zs[5],
                   double* bestError)
{
    return levelBest(s, xs, ys, zs, bestError);
}

// Without fused multiply-add (the build never contracts), so the wider
// registers change nothing but the number of instructions.
[[gnu::target("avx2")]] int levelBestAvx2(const LatticeSamples& s, const double xs[5], const double ys[5],
                                          const double zs[5], double* bestError)
{
    return levelBest(s, xs, ys, zs, bestError);
}

[[gnu::target("avx512f")]] int levelBestAvx512(const LatticeSamples& s, const double xs[5], const double ys[5],
                                               const double zs[5], double* bestError)
{
    return levelBest(s, xs, ys, zs, bestError);
}

bool supported(LatticeKernel kernel)
{
    __builtin_cpu_init();
    switch (kernel) {
    case LatticeKernel::Avx512: return __builtin_cpu_supports("avx512f");
    case LatticeKernel::Avx2: return __builtin_cpu_supports("avx2");
    case LatticeKernel::Plain: return true;
    }
    return false;
}

LatticeLevelBestFn kernelFunction(LatticeKernel kernel)
{
    switch (kernel) {
    case LatticeKernel::Avx512: return levelBestAvx512;
    case LatticeKernel::Avx2: return levelBestAvx2;
    case LatticeKernel::Plain: break;
    }
    return levelBestPlain;
}

LatticeLevelBestFn widestKernel()
{
    for (LatticeKernel k : {LatticeKernel::Avx512, LatticeKernel::Avx2})
        if (supported(k)) return kernelFunction(k);
    return levelBestPlain;
}

std::atomic<LatticeLevelBestFn> gChosen{nullptr};

}  // namespace

LatticeLevelBestFn latticeLevelBest()
{
    LatticeLevelBestFn f = gChosen.load(std::memory_order_relaxed);
    if (!f) {
        f = widestKernel();
        gChosen.store(f, std::memory_order_relaxed);
    }
    return f;
}

bool chooseLatticeKernel(LatticeKernel kernel)
{
    if (!supported(kernel)) return false;
    gChosen.store(kernelFunction(kernel), std::memory_order_relaxed);
    return true;
}
