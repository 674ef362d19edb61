#pragma once
// One level of the 5x5x5 lattice search on sample planes: the error sums of
// the 125 points (with AVX2 or AVX-512 the 25 points of a z plane side by
// side) and the best of them. Every sum is the very same sequence of IEEE
// operations as the plain per-point loop
//   d = ((x - p.x) n.x + (y - p.y) n.y) + (z - p.z) n.z,  s += d * d
// over the samples from the last to the first, so every kernel (chosen at
// run time by what the processor offers) gives bit-identical sums.

#include <cstdint>

inline constexpr int kLatticeSamplesMax = 16;

struct LatticeSamples {
    int count = 0;
    double px[kLatticeSamplesMax], py[kLatticeSamplesMax], pz[kLatticeSamplesMax];
    double nx[kLatticeSamplesMax], ny[kLatticeSamplesMax], nz[kLatticeSamplesMax];
};

inline constexpr double kLatticeNoError = 1.7976931348623157e308;  // the starting error of a level

// The first lattice point (iz * 25 + iy * 5 + ix) of the smallest sum below
// kLatticeNoError, its sum in bestError; -1 (bestError kLatticeNoError) when
// no sum is below it.
using LatticeLevelBestFn = int (*)(const LatticeSamples& samples, const double xs[5], const double ys[5],
                                   const double zs[5], double* bestError);

enum class LatticeKernel : uint8_t { Plain, Avx2, Avx512 };

// The kernel in use: the widest the processor runs unless one was chosen.
LatticeLevelBestFn latticeLevelBest();
// Chooses a kernel (for comparing them); false when the processor lacks it.
bool chooseLatticeKernel(LatticeKernel kernel);
