#pragma once

#include <array>
#include <cstdint>

// One LED run of a light adjustment: the levels to reach and the setting identifiers of the
// LED values that reach them, per side.
struct LightRun {
    int frontTarget = 0;
    int backTarget = 0;
    std::int32_t frontId = 0;
    std::int32_t backId = 0;
};

// The runs of a light adjustment.
class CLight {
public:
    virtual ~CLight() = default;
    virtual int GetRunCount() const = 0;
    // Run 1 .. GetRunCount().
    virtual const LightRun& GetRun(int run) const = 0;
    virtual void SetTargets(int run, int frontTarget, int backTarget) = 0;
    virtual void ClearTargets() = 0;
};

// The six runs of the LED adjustment, on the LED values 1 to 6 of both sides.
class CLEDAdjustment : public CLight {
public:
    static constexpr int kRuns = 6;
    CLEDAdjustment();
    int GetRunCount() const override { return kRuns; }
    const LightRun& GetRun(int run) const override;
    void SetTargets(int run, int frontTarget, int backTarget) override;
    void ClearTargets() override;

private:
    std::array<LightRun, kRuns> m_runs;
};
