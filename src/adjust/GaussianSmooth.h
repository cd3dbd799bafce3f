#pragma once

#include "pipeline/core/SumBuf.h"

#include <cstddef>
#include <vector>

// The smoothing of the coefficient profiles: a Gaussian whose width follows the position
// along the sensor (a little narrower in the bands 11-19 % and 81-89 % of the line), with
// the profile mirrored at both ends.
class CGaussianKernelCache {
public:
    static constexpr int kMaxSigma = 199;

    // Kernel of sigma (1..kMaxSigma) for profiles of n values: element j >= 0 is
    // exp(-j^2 / (2 sigma^2)), j = 0..n (the kernel is symmetric). Rebuilt when n changes.
    const std::vector<double>& Kernel(int sigma, std::size_t n);
    // 1 + 2 x the sum of the kernel's elements 1..n.
    double Sum(int sigma, std::size_t n);

private:
    void Build(std::size_t n);

    std::size_t m_n = 0;
    bool m_built = false;
    std::vector<std::vector<double>> m_kernels; // by sigma - 1
    std::vector<double> m_sums;
};

// The sigma used at position i of n values at this resolution: resolution x w / 300, w 10
// where i x 100 / n is 11-19 or 81-89, else 11.
int SmoothingSigma(std::size_t i, std::size_t n, int resolution);

// out[i] = the kernel-weighted sum of in around i divided by the kernel's sum, truncated.
// Positions q < 0 take in[-q], q >= n take in[2n - 1 - q], and the outermost left one
// (q = -n) in[n - 1]. out takes in's size; in and out must be different profiles.
void GaussianSmooth(CGaussianKernelCache& cache, const CSumBuf& in, CSumBuf& out, int resolution);
