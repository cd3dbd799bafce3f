/*
 * Saves the device's lasting contents as tagged records behind an eight-byte magic, and restores
 * them. Save gathers all records in memory and passes them to ReplaceFile in one piece. Load
 * splits the file with Parse and tests its records against the present device, so a file that
 * fails a test leaves the device as it was. Both sides must agree on tags, sizes and byte order; a
 * new record that Load demands makes files saved without it unloadable.
 */
#include "vscanner/StateFile.h"

#include "platform/ReplaceFile.h"
#include "vscanner/DeviceParts.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace vscanner {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'S', 'C', 'A', 'N', '0', '1'};

using Records = std::map<std::string, std::vector<std::uint8_t>>;

// Appends one record: tag, 32-bit length with the high byte first, data. The tag must have four
// characters, because Parse takes exactly four. A feed reference of 2000 is written as FREF, then
// 00 00 00 02, then 07 D0.
void Put(std::vector<std::uint8_t>& out, const std::string& tag, const std::vector<std::uint8_t>& data)
{
    out.insert(out.end(), tag.begin(), tag.end());
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<std::uint8_t>(n >> s));
    }
    out.insert(out.end(), data.begin(), data.end());
}

// Splits the file into records by tag. A repeated tag keeps its last data, and unknown tags are
// stored without complaint. On false the map may already hold the records read so far, so the
// caller must not use it.
bool Parse(const std::vector<std::uint8_t>& in, Records& records)
{
    if (in.size() < sizeof kMagic || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) {
        return false;
    }
    std::size_t at = sizeof kMagic;
    while (at < in.size()) {
        // Tag and length take eight bytes; fewer left over means the file was cut inside a header.
        if (in.size() - at < 8) {
            return false;
        }
        const std::string tag(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t n = (std::uint32_t{in[at + 4]} << 24) | (std::uint32_t{in[at + 5]} << 16) |
                                (std::uint32_t{in[at + 6]} << 8) | in[at + 7];
        at += 8;
        // Comparing with the bytes that remain, rather than adding n to the position, keeps a huge
        // length from wrapping around.
        if (in.size() - at < n) {
            return false;
        }
        records[tag].assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return true;
}

// High byte first, the order in which Load puts the words together again.
std::vector<std::uint8_t> Words(const std::vector<std::uint16_t>& w)
{
    std::vector<std::uint8_t> b;
    for (auto v : w) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    }
    return b;
}

// Returns false so that a caller can report and leave in one statement; a null error pointer drops
// the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

} // namespace

bool CStateFile::Save(const DeviceParts& p, const std::string& path, std::string* error)
{
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    Put(out, "FLSH", p.flash.Image());
    Put(out, "SVC0", p.servicePages.Page(0).Bytes());
    Put(out, "SVC1", p.servicePages.Page(1).Bytes());
    Put(out, "ADJD", p.scan.AdjustPage());
    Put(out, "LADJ", p.scan.LightAdjPage());
    const auto r0 = p.scan.RegistData(0), r1 = p.scan.RegistData(1);
    // Element by element: g++ 12 at -O3 warns falsely (-Warray-bounds) on a range insert here.
    std::vector<std::uint8_t> regist;
    for (const auto b : r0)
        regist.push_back(b);
    for (const auto b : r1)
        regist.push_back(b);
    Put(out, "REGI", regist);
    Put(out, "FSCL", Words({p.scan.FactoryScale()}));
    Put(out, "FREF", Words({p.sensors.FeedSensorReference()}));
    Put(out, "DFDD", p.ultrasonic.DetectionData());
    // Items follow one another as number, length, value, with one byte each for number and length,
    // so both must stay below 256. Item 5 with three value bytes takes five bytes: 05 03 and the
    // value.
    std::vector<std::uint8_t> items;
    for (const auto& [item, value] : p.configItems.Values()) {
        items.push_back(static_cast<std::uint8_t>(item));
        items.push_back(static_cast<std::uint8_t>(value.size()));
        items.insert(items.end(), value.begin(), value.end());
    }
    Put(out, "CFGI", items);
    std::vector<std::uint16_t> eeprom;
    for (int w = 0; w < CSerialEeprom::kWords; ++w) {
        eeprom.push_back(p.eeprom.Word(w));
    }
    Put(out, "EEPR", Words(eeprom));

    const platform::ReplaceResult r = platform::ReplaceFile(path, std::string(out.begin(), out.end()));
    if (!r.Ok()) {
        return Fail(error, r.Text(path));
    }
    return true;
}

bool CStateFile::Load(DeviceParts& p, const std::string& path, std::string* error)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) {
        return Fail(error, "cannot open " + path);
    }
    // The file was opened at its end, so the position is its size; the read needs the seek back to
    // the start.
    const std::streamoff size = f.tellg();
    std::vector<std::uint8_t> in(static_cast<std::size_t>(size > 0 ? size : 0));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()))) {
        return Fail(error, "cannot read " + path);
    }
    Records r;
    // An empty file gets this far, since reading zero bytes succeeds, and is refused here for want
    // of the magic.
    if (!Parse(in, r)) {
        return Fail(error, path + " is not a whole state file");
    }
    // Check every record before applying any.
    const auto sized = [&](const char* tag, std::size_t n) { return r.count(tag) != 0 && r[tag].size() == n; };
    // The flash size comes from the device being loaded, so an image of another size is refused.
    // CFGI varies in length and need only be present here; its items are checked below.
    if (!sized("FLSH", p.flash.Image().size()) || !sized("SVC0", CServicePages::kSize) || !sized("SVC1", CServicePages::kSize) ||
        !sized("ADJD", CScanEngine::kAdjustSize) || !sized("LADJ", CScanEngine::kLightAdjSize) || !sized("REGI", 8) ||
        !sized("FSCL", 2) || !sized("FREF", 2) || !sized("DFDD", 64) || !sized("EEPR", 2 * CSerialEeprom::kWords) ||
        r.count("CFGI") == 0) {
        return Fail(error, path + " lacks a record or has one of the wrong size");
    }
    std::map<std::uint32_t, std::vector<std::uint8_t>> items;
    const auto& ci = r["CFGI"];
    for (std::size_t at = 0; at < ci.size();) {
        // The first test makes sure the length byte exists before the second reads it. With five
        // bytes left, a length of 3 just fits and 4 is refused.
        if (ci.size() - at < 2 || ci.size() - at - 2 < ci[at + 1]) {
            return Fail(error, path + " has a damaged configuration record");
        }
        items[ci[at]].assign(ci.begin() + static_cast<std::ptrdiff_t>(at + 2),
                             ci.begin() + static_cast<std::ptrdiff_t>(at + 2 + ci[at + 1]));
        at += 2 + ci[at + 1];
    }
    // The device's own items decide what the file must contain, and the same list later picks the
    // values to apply.
    const auto current = p.configItems.Values();
    for (const auto& [item, value] : current) {
        // The count is tested first because indexing a map with a missing key would insert an
        // empty value.
        if (items.count(item) == 0 || items[item].size() != value.size()) {
            return Fail(error, path + " lacks configuration item " + std::to_string(item));
        }
    }

    // All tests lie behind this point; a new one belongs above it, or a refusal could leave the
    // device half loaded.
    p.flash.LoadImage(r["FLSH"]);
    p.servicePages.Store(0, r["SVC0"]);
    p.servicePages.Store(1, r["SVC1"]);
    p.scan.StoreAdjustPage(r["ADJD"]);
    p.scan.StoreLightAdjPage(r["LADJ"]);
    // REGI holds the four bytes of index 0, then the four of index 1, as Save joined them.
    p.scan.SetRegistData(0, std::span(r["REGI"]).first(4));
    p.scan.SetRegistData(1, std::span(r["REGI"]).subspan(4, 4));
    p.scan.SetFactoryScale(static_cast<std::uint16_t>((r["FSCL"][0] << 8) | r["FSCL"][1]));
    p.sensors.SetFeedSensorReference(static_cast<std::uint16_t>((r["FREF"][0] << 8) | r["FREF"][1]));
    p.ultrasonic.StoreDetectionData(r["DFDD"]);
    // Items the file has but the device does not know are dropped here rather than refused.
    std::map<std::uint32_t, std::vector<std::uint8_t>> known;
    for (const auto& [item, value] : current) {
        known[item] = items[item];
    }
    p.configItems.SetValues(known);
    for (int w = 0; w < CSerialEeprom::kWords; ++w) {
        const auto& e = r["EEPR"];
        // Word w lies at bytes 2w and 2w + 1, high byte first: word 3 comes from bytes 6 and 7.
        p.eeprom.SetWord(w, static_cast<std::uint16_t>((e[2 * static_cast<std::size_t>(w)] << 8) | e[2 * static_cast<std::size_t>(w) + 1]));
    }
    return true;
}

} // namespace vscanner
