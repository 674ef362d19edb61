#include "reconstruction/LatticeLevelSums.h"

#include <atomic>
#include <cmath>

namespace {

// Vectors of W doubles and of W 64-bit lane masks.
template <int W>
struct Lanes;
template <>
struct Lanes<4> {
    typedef double V __attribute__((vector_size(32)));
    typedef long long I __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
    typedef double V __attribute__((vector_size(64)));
    typedef long long I __attribute__((vector_size(64)));
};

// The 25 points of a z plane in vectors of W lanes: lane l of vector v is
// lattice point p = W v + l, (p % 5, p / 5); the padding lanes past point 24
// repeat point 0 so that they stay finite, and their sums are made infinite.
template <int W>
[[gnu::always_inline]] inline int levelBest(const LatticeSamples& s, const double xs[5], const double ys[5],
                                            const double zs[5], double* bestError)
{
    using V = typename Lanes<W>::V;
    using I = typename Lanes<W>::I;
    constexpr int kVectors = (25 + W - 1) / W;
    V laneX[kVectors], laneY[kVectors], padding[kVectors];
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v)
#pragma GCC unroll 8
        for (int l = 0; l < W; ++l) {
            const int p = W * v + l, k = p < 25 ? p : 0;
            laneX[v][l] = xs[k % 5];
            laneY[v][l] = ys[k / 5];
            padding[v][l] = p < 25 ? 0.0 : INFINITY;
        }
    const int n = s.count;
    // xy[i][v] = (x - p.x) n.x + (y - p.y) n.y; zt[iz][i] = (z - p.z) n.z.
    V xy[kLatticeSamplesMax][kVectors];
    double zt[5][kLatticeSamplesMax];
    for (int i = 0; i < n; ++i) {
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) xy[i][v] = (laneX[v] - s.px[i]) * s.nx[i] + (laneY[v] - s.py[i]) * s.ny[i];
        for (int iz = 0; iz < 5; ++iz) zt[iz][i] = (zs[iz] - s.pz[i]) * s.nz[i];
    }
    // Per lane the smallest sum and the first vector (iz kVectors + v) that
    // had it; padding sums are infinite, never below the starting error.
    V low = {};
    low += kLatticeNoError;
    I lowVector = {};
    for (int iz = 0; iz < 5; ++iz) {
        V a[kVectors] = {};
        for (int i = n - 1; i >= 0; --i) {
            const double z = zt[iz][i];
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                const V d = xy[i][v] + z;
                a[v] += d * d;
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            const V sum = a[v] + padding[v];
            const I taken = sum < low;  // a NaN sum is never taken, as in the plain scan
            lowVector = taken ? (long long)(iz * kVectors + v) : lowVector;
            low = taken ? sum : low;
        }
    }
    // The plain scan keeps the first point of the smallest sum: among the
    // lanes holding it, the one of the lowest point index.
    double best = kLatticeNoError;
    int point = -1;
    for (int l = 0; l < W; ++l) {
        const int iz = int(lowVector[l] / kVectors), v = int(lowVector[l] % kVectors);
        const int k = iz * 25 + W * v + l;
        if (low[l] < best || (low[l] == best && point >= 0 && k < point)) {
            best = low[l];
            point = k;
        }
    }
    *bestError = best;
    return best < kLatticeNoError ? point : -1;
}

// Without wide registers the lanes do not pay: the same sums one row of
// five points at a time, the row's x and y terms formed once per level.
int levelBestPlain(const LatticeSamples& s, const double xs[5], const double ys[5], const double zs[5],
                   double* bestError)
{
    const int n = s.count;
    // xy[iy][ix][i] = (xs[ix] - px) * nx + (ys[iy] - py) * ny; zt[iz][i] = (zs[iz] - pz) * nz.
    double xy[5][5][kLatticeSamplesMax], zt[5][kLatticeSamplesMax];
    for (int i = 0; i < n; ++i) {
        double xt[5];
        for (int ix = 0; ix < 5; ++ix) xt[ix] = (xs[ix] - s.px[i]) * s.nx[i];
        for (int iy = 0; iy < 5; ++iy) {
            const double yt = (ys[iy] - s.py[i]) * s.ny[i];
            for (int ix = 0; ix < 5; ++ix) xy[iy][ix][i] = xt[ix] + yt;
        }
        for (int iz = 0; iz < 5; ++iz) zt[iz][i] = (zs[iz] - s.pz[i]) * s.nz[i];
    }
    double best = kLatticeNoError;
    int point = -1;
    for (int iz = 0; iz < 5; ++iz) {
        const double* z = zt[iz];
        for (int iy = 0; iy < 5; ++iy) {
            const double *r0 = xy[iy][0], *r1 = xy[iy][1], *r2 = xy[iy][2], *r3 = xy[iy][3], *r4 = xy[iy][4];
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
            for (int i = n - 1; i >= 0; --i) {
                const double d0 = r0[i] + z[i], d1 = r1[i] + z[i], d2 = r2[i] + z[i], d3 = r3[i] + z[i],
                             d4 = r4[i] + z[i];
                s0 += d0 * d0; s1 += d1 * d1; s2 += d2 * d2; s3 += d3 * d3; s4 += d4 * d4;
            }
            const double sums[5] = {s0, s1, s2, s3, s4};
            for (int ix = 0; ix < 5; ++ix)
                if (sums[ix] < best) {
                    best = sums[ix];
                    point = iz * 25 + iy * 5 + ix;
                }
        }
    }
    *bestError = best;
    return point;
}

// Without fused multiply-add (the build never contracts), so the wider
// registers change nothing but the number of instructions.
[[gnu::target("avx2")]] int levelBestAvx2(const LatticeSamples& s, const double xs[5], const double ys[5],
                                          const double zs[5], double* bestError)
{
    return levelBest<4>(s, xs, ys, zs, bestError);
}

[[gnu::target("avx512f")]] int levelBestAvx512(const LatticeSamples& s, const double xs[5], const double ys[5],
                                               const double zs[5], double* bestError)
{
    return levelBest<8>(s, xs, ys, zs, bestError);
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
