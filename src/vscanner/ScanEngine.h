#pragma once

#include "platform/Clock.h"
#include "vscanner/OpticsModel.h"
#include "vscanner/PageRenderer.h"
#include "vscanner/PaperPath.h"
#include "vscanner/ScanSnapshot.h"
#include "vscanner/ScannerConfig.h"
#include "vscanner/SenseData.h"
#include "vscanner/ServicePages.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vscanner {

// Faults of the image data, acting on every page scan until cleared: a trailing partial
// line, an error at the k-th READ of a page (with or without the block's data), a page of
// zero lines, a jam or an opened cover at the k-th READ.
struct ImageFaults {
    std::size_t partialLineBytes = 0;      // the data ends this far into one more line
    int errorAtRead = 0;                   // 1 = the first READ of the page; 0 = none
    SenseCode errorSense{4, 0x80, 0x04};
    bool errorWithData = false;            // the failing READ still delivers its block
    bool zeroLines = false;
    int jamAtRead = 0;
    int coverOpenAtRead = 0;
};

// The scanning side of the device: the window definitions (SET WINDOW), scan-mode pages
// (D6h/D5h), the measurement unit (MODE SELECT page 03h), the scan start (SCAN with its
// window identifiers: 00/01 page, FEh lit, FFh dark, FDh paper-white measurement), and the
// adjustment state that scans use: the adjustment page (E0h/E1h: front-end gains, offsets,
// LED values of both sides; the last page received is what every scan uses), the light
// adjustment page (FFh 1Eh/1Fh), factory scale (FFh 43h/44h), registration data (FFh 47h/48h)
// and the internal shading (C2h/C5h).
//
// A SCAN fixes everything the scan depends on (ScanSnapshot); READ of image data then
// renders the lines block by block (CPageRenderer). A READ that reaches the end of the data
// delivers the rest and ends with CHECK CONDITION, ILI and INFORMATION = the bytes it did
// not fill; a page ending on a block boundary leaves one more READ that delivers nothing.
// Once a page's data has all been read, its sheet leaves the path.
class CScanEngine {
public:
    static constexpr std::size_t kWindowSize = 52, kAdjustSize = 40, kLightAdjSize = 176;

    struct ScanRequest {
        ScanKind kind;
        std::vector<std::uint8_t> windowIds;
    };

    CScanEngine(CPaperPath& paper, CServicePages& servicePages, const ScannerConfig& config);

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
    const std::optional<ScanSnapshot>& Snapshot() const { return m_snapshot; }
    // READ of image data: at most `request` bytes into out; throws at the end of the data
    // (out then holds what was delivered) and when no scan is running.
    void ReadImage(std::size_t request, std::vector<std::uint8_t>& out);
    // The same into `request` bytes at out; `delivered` counts what was written, also when
    // it throws.
    void ReadImage(std::size_t request, std::uint8_t* out, std::size_t& delivered);
    bool PageRunning() const { return m_renderer.has_value(); }

    // The unit's truth and what lies under the sensor.
    OpticsTruth& Truth() { return m_truth; }
    const OpticsTruth& Truth() const { return m_truth; }
    UnitErrors& Errors() { return m_errors; }
    const UnitErrors& Errors() const { return m_errors; }
    ImageFaults& Faults() { return m_faults; }
    void SetPlateIn(bool in) { m_plateIn = in; }
    bool PlateIn() const { return m_plateIn; }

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
    ScanSnapshot TakeSnapshot(ScanKind kind) const;
    void EndOfData();
    // The fault due at this READ of the page, if any: throws after filling out when due.
    void InjectReadFault(std::size_t request, std::uint8_t* out, std::size_t& delivered);
    void Deliver(std::size_t n, std::uint8_t* out, std::size_t& delivered);

    CPaperPath& m_paper;
    CServicePages& m_servicePages;
    const ScannerConfig& m_config;
    OpticsTruth m_truth;
    UnitErrors m_errors;
    bool m_plateIn = false;
    ImageFaults m_faults;
    int m_readsOfPage = 0;
    std::uint64_t m_scanCount = 0;
    std::optional<ScanSnapshot> m_snapshot;
    std::optional<CPageRenderer> m_renderer;
    std::uint64_t m_totalBytes = 0, m_delivered = 0;
    std::uint64_t m_nextLine = 0;
    std::vector<std::uint8_t> m_line;
    std::size_t m_lineUsed = 0;  // bytes of m_line already delivered
    bool m_ejected = false;
    std::array<std::optional<std::vector<std::uint8_t>>, 2> m_windows;
    std::array<std::optional<WindowSpec>, 2> m_windowSpecs;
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
