#pragma once

#include "platform/Clock.h"
#include "vscanner/PaperPath.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vscanner {

// The scanning side of the device: the window definitions (SET WINDOW), scan-mode pages
// (D6h/D5h), the measurement unit (MODE SELECT page 03h), the scan start (SCAN with its
// window identifiers: 00/01 page, FEh lit, FFh dark, FDh paper-white measurement), and the
// adjustment state that scans use: the adjustment page (E0h/E1h: front-end gains, offsets,
// LED values of both sides; the last page received is what every scan uses), the light
// adjustment page (FFh 1Eh/1Fh), factory scale (FFh 43h/44h), registration data (FFh 47h/48h)
// and the internal shading (C2h/C5h). Image data itself is not modelled yet: a READ of image
// data answers 5/2Ch/00h.
class CScanEngine {
public:
    static constexpr std::size_t kWindowSize = 52, kAdjustSize = 40, kLightAdjSize = 176;

    enum class ScanKind { Page, Lit, Dark, PaperWhite };
    struct ScanRequest {
        ScanKind kind;
        std::vector<std::uint8_t> windowIds;
    };

    explicit CScanEngine(CPaperPath& paper);

    void SetWindow(std::span<const std::uint8_t> block);
    const std::optional<std::vector<std::uint8_t>>& Window(int id) const { return m_windows.at(static_cast<std::size_t>(id)); }
    void SetMeasurementUnit(std::span<const std::uint8_t> page);
    std::uint16_t UnitDivisor() const { return m_unitDivisor; }

    void DefineModePage(std::span<const std::uint8_t> page);
    std::vector<std::uint8_t> ModePage(std::uint8_t code, std::size_t length) const;
    void SetDeviceFlag(bool on) { m_deviceFlag = on; }
    bool Duplex() const;

    void Scan(std::span<const std::uint8_t> ids);
    const std::optional<ScanRequest>& LastScan() const { return m_scan; }
    void ReadImage();  // throws: image data is not modelled yet

    std::vector<std::uint8_t> AdjustPage() const { return m_adjust; }
    void StoreAdjustPage(std::span<const std::uint8_t> page) { m_adjust.assign(page.begin(), page.end()); }
    // LED value actually used by the optics: side 0/1, colour 0..2, clamped to 0..8191.
    std::uint16_t LedValue(int side, int colour) const;
    std::vector<std::uint8_t> FrontEndRegisters() const;
    std::vector<std::uint8_t> LightAdjPage() const { return m_lightAdj; }
    void StoreLightAdjPage(std::span<const std::uint8_t> page) { m_lightAdj.assign(page.begin(), page.end()); }

    std::uint16_t FactoryScale() const { return m_factoryScale; }
    void SetFactoryScale(std::uint16_t v) { m_factoryScale = v; }
    std::array<std::uint8_t, 4> RegistData(int unit) const { return m_regist.at(static_cast<std::size_t>(unit)); }
    void SetRegistData(int unit, std::span<const std::uint8_t> data);

    void StartShading(platform::IClock::TimePoint until) { m_shadingUntil = until; }
    std::vector<std::uint8_t> ShadingStatus(platform::IClock::TimePoint now) const;

    void StoreE9(std::span<const std::uint8_t> data) { m_e9.assign(data.begin(), data.end()); }

    // Reset: windows, mode pages and the scan state are lost; the adjustment values stay.
    void PowerOn();

private:
    CPaperPath& m_paper;
    std::array<std::optional<std::vector<std::uint8_t>>, 2> m_windows;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_modePages;
    std::uint16_t m_unitDivisor = 1200;
    bool m_deviceFlag = false;
    std::optional<ScanRequest> m_scan;
    std::vector<std::uint8_t> m_adjust;
    std::vector<std::uint8_t> m_lightAdj;
    std::uint16_t m_factoryScale = 0x8000;
    std::array<std::array<std::uint8_t, 4>, 2> m_regist{};
    platform::IClock::TimePoint m_shadingUntil{};
    std::vector<std::uint8_t> m_e9;
};

} // namespace vscanner
