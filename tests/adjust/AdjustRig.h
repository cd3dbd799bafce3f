#pragma once

// A scanner object on an in-process virtual scanner (the real transport, a virtual clock)
// whose optics truth a test sets, with a private profile and diagnostic log, and the truth's
// own account of the levels a measurement must see.

#include "Scanner/ScannerKorvo.h"
#include "Scanner/VirtualScannerRig.h"
#include "app/base/Log.h"
#include "platform/Profile.h"
#include "vscanner/OpticsModel.h"
#include "vscanner/ReferenceDecoder.h"
#include "vscanner/ScannerConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace adjusttest {

using vscanner::Model;
using vscanner::SensorLayout;

// A unit far from the factory's: sensitivity rising and falling by 12 % along the line
// (differently per side), a dim blue LED at the front, a back side with its own dark level
// and efficiencies, and a background and plate whose reflectance slopes across the path.
inline vscanner::OpticsTruth UnevenUnit(SensorLayout layout, std::uint64_t seed, bool noise)
{
    vscanner::OpticsTruth t = vscanner::OpticsTruth::Healthy(layout, seed);
    t.noise = noise;
    t.efficiency = {{{0.27f, 0.31f, 0.09f}, {0.21f, 0.25f, 0.19f}}};
    const double n = static_cast<double>(t.Positions());
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t x = 0; x < t.Positions(); ++x) {
            const double at = static_cast<double>(x) / n;
            const double phase = s == 0 ? 0.0 : 1.3;
            t.sensitivity[s][x] *= static_cast<float>(1.0 + 0.12 * std::sin(6.2831853 * at * 1.5 + phase));
            t.dark[s][x] += s == 0 ? 0.0f : 6.0f;
            for (std::size_t c = 0; c < 3; ++c) {
                t.background[s][c][x] *= static_cast<float>(0.85 + 0.3 * at);
                t.plate[s][c][x] *= static_cast<float>(1.04 - 0.08 * at);
            }
        }
    return t;
}

// The log's message of each LogPrintf call, without its time and thread header and with
// the line ends as the caller wrote them.
class LogCapture {
public:
    explicit LogCapture(const std::filesystem::path& file) : m_file(file) { StartLogFile(file.string()); }
    ~LogCapture() { StartLogFile(""); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Messages() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        // Each entry is a 41-character header, "yyyy/mm/dd hh:mm:ss.mmm   ID(xxxxxxxx) : ", and
        // the message with CR before each LF.
        constexpr std::size_t kStamp = 23, kHeader = 41;
        std::vector<std::size_t> starts;
        for (std::size_t at = text.find("   ID("); at != std::string::npos; at = text.find("   ID(", at + 1))
            if (at >= kStamp)
                starts.push_back(at - kStamp);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::size_t from = starts[i] + kHeader;
            const std::size_t to = i + 1 < starts.size() ? starts[i + 1] : text.size();
            std::string plain;
            for (std::size_t k = from; k < to; ++k)
                if (!(text[k] == '\r' && k + 1 < to && text[k + 1] == '\n'))
                    plain += text[k];
            out.push_back(plain);
        }
        return out;
    }
    // True when some message is exactly this text.
    bool Has(const std::string& message) const
    {
        const auto all = Messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

private:
    std::filesystem::path m_file;
};

inline vscanner::ScannerConfig Unit(Model model, SensorLayout layout)
{
    vscanner::ScannerConfig c;
    c.model = model;
    c.layout = layout;
    return c;
}

struct AdjustRig : VirtualScannerRig<CScannerKorvo> {
    explicit AdjustRig(const vscanner::ScannerConfig& config, bool noise = false, std::uint64_t seed = 7)
        : VirtualScannerRig(config), layout(config.layout), folder(MakeFolder()),
          profile(std::make_unique<platform::CProfileStore>(folder / "tool.ini")), log(folder / "KorvoTool.log")
    {
        platform::SetAppProfile(profile.get());
        EXPECT_TRUE(Connect());
        truth = UnevenUnit(layout, seed, noise);
        device->SetOpticsTruth(truth);
    }
    ~AdjustRig()
    {
        platform::SetAppProfile(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The record for a paper scan of the feeder at dpi with this many channels.
    void PaperScan(int dpi, int channels)
    {
        CScanner& s = *scanner;
        s.scanSource = 0x10;
        s.channels = static_cast<std::uint16_t>(channels);
        s.bitsPerSample = 8;
        s.SetResolution(static_cast<std::uint16_t>(dpi), static_cast<std::uint16_t>(dpi));
    }

    // --- what the truth says a measurement sees with the record's current values ----------
    double G(int side, int plane, int channels) const
    {
        return vscanner::FrontEndGain(Mean(scanner->gain[0], side, plane, channels));
    }
    // Codes of the lit sensor above its dark level at one 600-dpi position.
    double White(int side, int plane, int channels, std::size_t x) const
    {
        const auto s = static_cast<std::size_t>(side);
        const auto& led = scanner->led[CSetting::kLedCurrent];
        auto light = [&](std::size_t sd, std::size_t c) {
            return truth.darkSide[sd] ? 0.0 : led[sd][c] * static_cast<double>(truth.efficiency[sd][c]);
        };
        double lit = 0;
        if (channels == 1) {
            double l = 0, e = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                l += truth.darkSide[s] ? 0.0 : led[s][c] / 3.0;
                e += truth.efficiency[s][c] / 3.0;
            }
            lit = l * e;
        } else {
            for (std::size_t c = 0; c < 3; ++c)
                lit += (c == static_cast<std::size_t>(plane) ? 1.0 : truth.crossTalkPlane) * light(s, c);
        }
        double leak = 0;
        for (std::size_t c = 0; c < 3; ++c)
            leak += light(1 - s, c);
        leak *= truth.crossTalkSide;
        const auto& under = truth.background[s];
        const double bg = channels == 1 ? (under[0][x] + under[1][x] + under[2][x]) / 3.0
                                        : under[static_cast<std::size_t>(plane)][x];
        return G(side, plane, channels) * truth.sensitivity[s][x] * (lit + leak) * bg;
    }
    // Codes of the dark sensor at one 600-dpi position.
    double Dark(int side, int plane, int channels, std::size_t x) const
    {
        const double offset = Mean(scanner->offset[0], side, plane, channels);
        return G(side, plane, channels) * (truth.dark[static_cast<std::size_t>(side)][x] - vscanner::kOffsetStep * offset);
    }
    // The 600-dpi positions of the pixels a line average keeps at the record's resolution.
    std::vector<std::size_t> Positions() const
    {
        const int dpi = scanner->xResolution;
        std::vector<std::size_t> out;
        for (int u : vscanner::test::KeptPositions(layout, dpi, scanner->FullWidth(), 1))
            out.push_back(static_cast<std::size_t>(u * 600 / dpi));
        return out;
    }

    SensorLayout layout;
    std::filesystem::path folder;
    std::unique_ptr<platform::CProfileStore> profile;
    LogCapture log;
    vscanner::OpticsTruth truth;

private:
    static double Mean(const std::uint8_t (&block)[9], int side, int plane, int channels)
    {
        const int first = 3 + 3 * side;
        if (channels == 3)
            return block[first + plane];
        return (block[first] + block[first + 1] + block[first + 2]) / 3.0;
    }
    static std::filesystem::path MakeFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "adjust-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            ADD_FAILURE() << "no temporary folder";
        return tmpl;
    }
};

} // namespace adjusttest

namespace adjusttest {

// A regular expression that matches exactly the text a printf format makes from numbers
// (%d) and words (%s).
inline std::string FormRegex(const std::string& format)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's')) {
            out += format[i + 1] == 'd' ? "-?[0-9]+" : "[^\\n]*";
            ++i;
        } else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Where each form first matches a message, searching on from the previous form's message;
// a form that never matches is reported by the test.
inline void ExpectFormsInOrder(const std::vector<std::string>& messages, const std::vector<std::string>& forms)
{
    std::size_t at = 0;
    for (const std::string& form : forms) {
        const std::regex re(FormRegex(form));
        std::size_t found = at;
        while (found < messages.size() && !std::regex_match(messages[found], re))
            ++found;
        if (found == messages.size()) {
            ADD_FAILURE() << "no message of the form \"" << form << "\" after message " << at;
            return;
        }
        at = found + 1;
    }
}

} // namespace adjusttest
