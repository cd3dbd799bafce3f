#include "adjust/GaussianSmooth.h"

#include <cmath>

namespace {
// Kernel elements below this share of the centre add nothing a double sum of 16-bit
// values can hold; the kernel ends there instead of running over the whole profile.
constexpr double kNegligible = 1e-30;
} // namespace

void CGaussianKernelCache::Build(std::size_t n)
{
    m_kernels.assign(kMaxSigma, {});
    m_sums.assign(kMaxSigma, 0.0);
    for (int sigma = 1; sigma <= kMaxSigma; ++sigma) {
        std::vector<double>& k = m_kernels[static_cast<std::size_t>(sigma - 1)];
        k.push_back(1.0);
        double sum = 0;
        for (std::size_t j = 1; j <= n; ++j) {
            const double v = std::exp(-static_cast<double>(j * j) / (2.0 * sigma * sigma));
            if (v < kNegligible)
                break;
            k.push_back(v);
            sum += v;
        }
        m_sums[static_cast<std::size_t>(sigma - 1)] = 1.0 + 2.0 * sum;
    }
    m_n = n;
    m_built = true;
}

const std::vector<double>& CGaussianKernelCache::Kernel(int sigma, std::size_t n)
{
    if (!m_built || n != m_n)
        Build(n);
    return m_kernels[static_cast<std::size_t>(sigma - 1)];
}

double CGaussianKernelCache::Sum(int sigma, std::size_t n)
{
    if (!m_built || n != m_n)
        Build(n);
    return m_sums[static_cast<std::size_t>(sigma - 1)];
}

int SmoothingSigma(std::size_t i, std::size_t n, int resolution)
{
    const std::size_t p = i * 100 / n;
    const int w = (p >= 11 && p <= 19) || (p >= 81 && p <= 89) ? 10 : 11;
    return resolution * w / 300;
}

void GaussianSmooth(CGaussianKernelCache& cache, const CSumBuf& in, CSumBuf& out, int resolution)
{
    const std::size_t n = in.GetSize();
    out.SetSize(n);
    out.SetLineCount(in.GetLineCount());
    if (n == 0)
        return;
    const auto ni = static_cast<std::ptrdiff_t>(n);
    auto value = [&](std::ptrdiff_t q) -> double {
        if (q == -ni)
            return in[n - 1];
        if (q < 0)
            return in[static_cast<std::size_t>(-q)];
        if (q >= ni)
            return in[static_cast<std::size_t>(2 * ni - 1 - q)];
        return in[static_cast<std::size_t>(q)];
    };
    for (std::size_t i = 0; i < n; ++i) {
        const int sigma = SmoothingSigma(i, n, resolution);
        const std::vector<double>& k = cache.Kernel(sigma, n);
        const auto c = static_cast<std::ptrdiff_t>(i);
        double sum = value(c);
        for (std::size_t j = 1; j < k.size(); ++j) {
            const auto d = static_cast<std::ptrdiff_t>(j);
            sum += k[j] * (value(c - d) + value(c + d));
        }
        const double q = sum / cache.Sum(sigma, n);
        // A quotient that is a whole number but for the rounding of the sums is that number
        // (a flat profile stays flat); any other is truncated.
        const double whole = std::round(q);
        const double v = std::fabs(q - whole) <= 1e-7 ? whole : std::trunc(q);
        out[i] = static_cast<std::uint32_t>(v < 0 ? 0 : v);
    }
}
