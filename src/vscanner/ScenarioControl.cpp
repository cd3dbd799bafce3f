/*
 * Turns lines of text into setter calls on a CVirtualScanner. ApplyScenarioLine splits a line into
 * words, and ApplyScenario picks a branch by the first word, passing unit errors, image faults and
 * optics on to helpers of their own. Those helpers change a copy of the scanner's current state
 * and store it only once every word has been accepted, so a refused line changes nothing. An empty
 * string means success; other results are messages for the user.
 */
#include "vscanner/ScenarioControl.h"

#include "vscanner/VirtualScanner.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>
#include <sstream>

namespace vscanner {

namespace {

using Words = std::vector<std::string>;

// Succeeds only if the whole text is one number: "12x", "+5", an empty text and a value too large
// for T all fail. out may already have been written when the result is false, as with the 12 of
// "12x", so callers use it only after success. The base applies to integers alone.
template <class T>
bool Number(const std::string& text, T& out, int base = 10)
{
    const char* end = text.data() + text.size();
    std::from_chars_result r{};
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(text.data(), end, out);
    } else {
        r = std::from_chars(text.data(), end, out, base);
    }
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// Leaves side as it was when the word names neither side, so a caller must test the result before
// indexing with it.
bool Side(const std::string& w, std::size_t& side)
{
    if (w == "front" || w == "0") {
        side = 0;
    } else if (w == "back" || w == "1") {
        side = 1;
    } else {
        return false;
    }
    return true;
}

// The words are shared by all controls rather than tied to one: "plate press" means the same as
// "plate in". For a cover, open is on and close is off.
bool OnOff(const std::string& w, bool& on)
{
    if (w == "on" || w == "in" || w == "open" || w == "press" || w == "hold") {
        on = true;
    } else if (w == "off" || w == "out" || w == "close" || w == "release") {
        on = false;
    } else {
        return false;
    }
    return true;
}

bool SheetOf(const std::string& w, Sheet& s)
{
    if (w == "white") {
        s = Sheet::White();
    } else if (w == "registration") {
        s = Sheet::Registration();
    } else if (w == "scale") {
        s = Sheet::ScaleRate();
    } else if (w == "demonstration") {
        s = Sheet::Demonstration();
    } else {
        return false;
    }
    return true;
}

// KEY/ASC/ASCQ in hexadecimal.
bool SenseOf(const std::string& w, SenseCode& s)
{
    // Searching from both ends gives the first and the last slash; with a single slash they
    // coincide, and with none both are npos. A third slash would fall into the middle piece, where
    // Number refuses it.
    const auto a = w.find('/'), b = w.rfind('/');
    unsigned key = 0, asc = 0, ascq = 0;
    if (a == std::string::npos || a == b || !Number(w.substr(0, a), key, 16) || !Number(w.substr(a + 1, b - a - 1), asc, 16) ||
        !Number(w.substr(b + 1), ascq, 16) || key > 0xF || asc > 0xFF || ascq > 0xFF) {
        return false;
    }
    // The limits were checked on the wider unsigned values, so these casts lose nothing: "4/80/04"
    // gives 4, 0x80, 0x04, while "4/180/04" has already been refused.
    s = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(asc), static_cast<std::uint8_t>(ascq)};
    return true;
}

std::string Errors(CVirtualScanner& v, const Words& w)
{
    UnitErrors e = v.GetUnitErrors();
    // The control word plus whole pairs makes an odd number of words, so an even count means a
    // value is missing.
    if (w.size() < 3 || w.size() % 2 == 0) {
        return "errors needs pairs: lead DOTS, trail DOTS, feed FRACTION, distance MICROMETRES|page";
    }
    // Pairs apply in order, and a later pair overrides an earlier one of the same name. Names not
    // given keep their current values.
    for (std::size_t i = 1; i + 1 < w.size(); i += 2) {
        const std::string& k = w[i];
        const std::string& x = w[i + 1];
        std::int32_t n = 0;
        double f = 0;
        if (k == "lead" && Number(x, n)) {
            e.leadError = n;
        } else if (k == "trail" && Number(x, n)) {
            e.trailError = n;
        } else if (k == "feed" && Number(x, f) && f > -0.5 && f < 0.5) {
            e.feedError = f;
        } else if (k == "distance" && x == "page") {
            e.readingDistance.reset();
        } else if (k == "distance" && Number(x, n)) {
            e.readingDistance = n;
        } else {
            return "errors: cannot use " + k + " " + x;
        }
    }
    v.SetUnitErrors(e);
    return {};
}

// Each line sets one kind of fault and keeps the others, so a partial line and a jam can be in
// force together. K counts READs from 1 and must be positive, because 0 in ImageFaults stands for
// no fault.
std::string Fault(CVirtualScanner& v, const Words& w)
{
    ImageFaults f = v.GetImageFaults();
    const std::string what = w.size() > 1 ? w[1] : "";
    int k = 0;
    std::size_t bytes = 0;
    if (what == "partial-line" && w.size() == 3 && Number(w[2], bytes)) {
        f.partialLineBytes = bytes;
    } else if (what == "zero-lines" && w.size() == 2) {
        f.zeroLines = true;
    } else if (what == "jam-at" && w.size() == 3 && Number(w[2], k) && k > 0) {
        f.jamAtRead = k;
    } else if (what == "cover-at" && w.size() == 3 && Number(w[2], k) && k > 0) {
        f.coverOpenAtRead = k;
    } else if (what == "read-error" && w.size() >= 3 && Number(w[2], k) && k > 0) {
        f.errorAtRead = k;
        // The with-data flag starts afresh on each read-error line, whereas the sense code stays
        // as it was unless the line gives a new one. The optional words may come in either order.
        f.errorWithData = false;
        for (std::size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "with-data") {
                f.errorWithData = true;
            } else if (!SenseOf(w[i], f.errorSense)) {
                return "fault read-error: " + w[i] + " is neither with-data nor KEY/ASC/ASCQ";
            }
        }
    } else {
        return "fault needs partial-line BYTES, zero-lines, jam-at K, cover-at K or read-error K [with-data] [KEY/ASC/ASCQ]";
    }
    v.SetImageFaults(f);
    return {};
}

std::string Optics(CVirtualScanner& v, const Words& w)
{
    // Number writes crosstalk fractions straight into this copy, which is why that branch has an
    // empty body. If the second fraction is bad, the first has changed only the copy, and the
    // final else returns before it is stored.
    OpticsTruth t = v.GetOpticsTruth();
    const std::string& c = w[0];
    std::size_t side = 0;
    bool on = false;
    if (c == "noise" && w.size() == 2 && OnOff(w[1], on)) {
        t.noise = on;
    } else if (c == "crosstalk" && w.size() == 3 && Number(w[1], t.crossTalkPlane) && Number(w[2], t.crossTalkSide)) {
    } else if (c == "sensitivity" && w.size() == 3 && Side(w[1], side)) {
        float factor = 0;
        if (!Number(w[2], factor) || factor <= 0) {
            return "sensitivity needs a positive factor";
        }
        // The factor multiplies what is there instead of replacing it: 0.5 given twice leaves a
        // quarter, and a following 4 restores the start.
        for (float& s : t.sensitivity[side]) {
            s *= factor;
        }
    } else if ((c == "dead" || c == "hot") && w.size() >= 3 && Side(w[1], side)) {
        for (std::size_t i = 2; i < w.size(); ++i) {
            // A position, or a group of them as FIRST-LAST.
            const auto dash = w[i].find('-');
            int first = 0, last = 0;
            // A single position is parsed into both ends, so "100" and "100-102" share the loop
            // below. A leading or trailing dash leaves an empty piece, which Number refuses.
            const bool ok = dash == std::string::npos
                                ? Number(w[i], first) && Number(w[i], last)
                                : Number(w[i].substr(0, dash), first) && Number(w[i].substr(dash + 1), last);
            // The order matters: once first is known to be non-negative and last not below it, the
            // cast of last to an unsigned type cannot turn a negative number into a huge one.
            if (!ok || first < 0 || last < first || static_cast<std::size_t>(last) >= t.Positions()) {
                return c + ": " + w[i] + " is not a sensor position";
            }
            for (int x = first; x <= last; ++x) {
                (c == "dead" ? t.deadPixels : t.hotPixels)[side].insert(x);
            }
        }
    } else if (c == "dark-side" && w.size() == 3 && Side(w[1], side) && OnOff(w[2], on)) {
        t.darkSide[side] = on;
    } else if (c == "stuck" && w.size() == 3 && Side(w[1], side)) {
        unsigned level = 0;
        // Level 0 is a valid stuck level, so "off" has to empty the optional rather than store a
        // zero.
        if (w[2] == "off") {
            t.stuckLevel[side].reset();
        } else if (Number(w[2], level) && level <= 4095) {
            t.stuckLevel[side] = static_cast<std::uint16_t>(level);
        } else {
            return "stuck needs a level 0..4095 or off";
        }
    } else {
        return "cannot use: " + c + (w.size() > 1 ? " " + w[1] : "");
    }
    v.SetOpticsTruth(t);
    return {};
}

} // namespace

// The text is written by hand and nothing ties it to the branches of ApplyScenario, so a control
// added or changed there must be changed here too. The pointer refers to a string literal and must
// not be freed.
const char* ScenarioHelp()
{
    return "Scenario controls (one a line):\n"
           "  tray N                          N white sheets on the tray\n"
           "  tray demonstration on|off       a tray that hands out the sheet each scan needs\n"
           "  sheet white|registration|scale|demonstration [N]   sheets onto the tray\n"
           "  plate in|out                    the white plate in the transport path\n"
           "  key 1|2|3 press|release         front panel keys\n"
           "  cover open|close\n"
           "  registration-sensor hold|release   a sheet pushed by hand to the sensor\n"
           "  jam-next | clear-jam\n"
           "  errors [lead DOTS] [trail DOTS] [feed FRACTION] [distance MICROMETRES|page]\n"
           "  noise on|off\n"
           "  crosstalk PLANE SIDE            fractions of the lit level (healthy 0.01 0.005)\n"
           "  sensitivity front|back FACTOR   scales the side's per-pixel sensitivity\n"
           "  dead|hot front|back POSITION|FIRST-LAST...   600-dpi sensor positions\n"
           "  dark-side front|back on|off\n"
           "  stuck front|back LEVEL|off\n"
           "  fault partial-line BYTES | zero-lines | jam-at K | cover-at K\n"
           "  fault read-error K [with-data] [KEY/ASC/ASCQ]\n"
           "  double-feed-sensitivity K\n"
           "  uss good|noisy|out-of-range|stuck   the ultrasonic sensor's levels\n"
           "  hardware-fault main-motor|pickup-motor|flatbed-motor|uss on|off\n"
           "  boot-protect on|off\n"
           "  clear-faults\n"
           "  demonstration                   the demonstration unit\n";
}

// Most conditions test the word count and parse the arguments as well as the name. A known control
// with unusable arguments therefore matches no branch and ends in the "unknown scenario control"
// message, unless its branch checks them inside and returns a message of its own. The parsed
// values land in on and n, which the branches share.
std::string ApplyScenario(CVirtualScanner& v, const Words& w)
{
    if (w.empty()) {
        return "empty scenario control";
    }
    const std::string& c = w[0];
    bool on = false;
    int n = 0;
    if (c == "tray" && w.size() == 2 && Number(w[1], n) && n >= 0) {
        v.SetSheetsOnTray(n);
    } else if (c == "tray" && w.size() == 3 && w[1] == "demonstration" && OnOff(w[2], on)) {
        v.SetEndlessTray(on);
    } else if (c == "sheet" && (w.size() == 2 || w.size() == 3)) {
        Sheet s;
        int count = 1;
        // Name and count are both checked before the first sheet is added, so a bad count leaves
        // the tray untouched. Without a count, one sheet is added.
        if (!SheetOf(w[1], s) || (w.size() == 3 && (!Number(w[2], count) || count < 1))) {
            return "sheet needs white, registration, scale or demonstration, and a count of at least 1";
        }
        for (int i = 0; i < count; ++i) {
            v.AddSheet(s);
        }
    } else if (c == "plate" && w.size() == 2 && OnOff(w[1], on)) {
        v.SetWhitePlate(on);
    } else if (c == "key" && w.size() == 3 && Number(w[1], n) && n >= 1 && n <= 3 && OnOff(w[2], on)) {
        // Keys are numbered from 1 in the text and from 0 in Key; the range test in the condition
        // keeps the cast within the three enumerators.
        const Key key = static_cast<Key>(n - 1);
        if (on && !v.PressKey(key)) {
            return "this model has no key " + w[1];
        }
        if (!on) {
            v.ReleaseKey(key);
        }
    } else if (c == "cover" && w.size() == 2 && OnOff(w[1], on)) {
        v.SetCoverOpen(on);
    } else if (c == "registration-sensor" && w.size() == 2 && OnOff(w[1], on)) {
        v.SetSheetAtRegistrationSensor(on);
    } else if (c == "jam-next" && w.size() == 1) {
        v.JamNextFeed();
    } else if (c == "clear-jam" && w.size() == 1) {
        v.ClearJam();
    } else if (c == "errors") {
        // Only the name is tested for the controls passed on, so that the helper can answer bad
        // arguments with its own message.
        return Errors(v, w);
    } else if (c == "fault") {
        return Fault(v, w);
    } else if (c == "noise" || c == "crosstalk" || c == "sensitivity" || c == "dead" || c == "hot" || c == "dark-side" ||
               c == "stuck") {
        return Optics(v, w);
    } else if (c == "double-feed-sensitivity" && w.size() == 2) {
        double k = 0;
        if (!Number(w[1], k) || k <= 0) {
            return "double-feed-sensitivity needs a positive factor";
        }
        v.SetDoubleFeedSensitivity(k);
    } else if (c == "uss" && w.size() == 2) {
        static const std::pair<const char*, UssLevel> kLevels[] = {
            {"good", UssLevel::Good}, {"noisy", UssLevel::Noisy}, {"out-of-range", UssLevel::OutOfRange},
            {"stuck", UssLevel::Stuck}};
        // The comparison is between a std::string and a C string, so it goes by content. Reaching
        // the end of the table means the name is not known.
        const auto* it = std::find_if(std::begin(kLevels), std::end(kLevels),
                                      [&](const auto& l) { return w[1] == l.first; });
        if (it == std::end(kLevels)) {
            return "uss needs good, noisy, out-of-range or stuck";
        }
        v.SetUssLevel(it->second);
    } else if (c == "hardware-fault" && w.size() == 3 && OnOff(w[2], on)) {
        // Here "uss" names the ultrasonic sensor as a failed unit, whereas the control "uss" above
        // chooses its signal levels.
        static const std::pair<const char*, HardwareUnit> kUnits[] = {
            {"main-motor", HardwareUnit::MainMotor}, {"pickup-motor", HardwareUnit::PickupMotor},
            {"flatbed-motor", HardwareUnit::FlatbedMotor}, {"uss", HardwareUnit::UltrasonicSensor}};
        const auto* it = std::find_if(std::begin(kUnits), std::end(kUnits),
                                      [&](const auto& u) { return w[1] == u.first; });
        if (it == std::end(kUnits)) {
            return "hardware-fault needs main-motor, pickup-motor, flatbed-motor or uss, and on or off";
        }
        v.SetHardwareFault(it->second, on);
    } else if (c == "boot-protect" && w.size() == 2 && OnOff(w[1], on)) {
        v.SetBootBlockProtected(on);
    } else if (c == "clear-faults" && w.size() == 1) {
        v.ClearFaults();
    } else if (c == "demonstration" && w.size() == 1) {
        ApplyDemonstrationScenario(v);
    } else {
        std::string line = c;
        for (std::size_t i = 1; i < w.size(); ++i) {
            line += " " + w[i];
        }
        return "unknown scenario control: " + line;
    }
    return {};
}

// Splits at any white space, so extra blanks do not matter and no argument can contain one. A
// blank line gives no words and comes back as "empty scenario control".
std::string ApplyScenarioLine(CVirtualScanner& scanner, const std::string& line)
{
    std::istringstream in(line);
    Words words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return ApplyScenario(scanner, words);
}

void ApplyDemonstrationScenario(CVirtualScanner& scanner)
{
    // Starts from default values, not from the scanner's current ones, so errors set earlier are
    // all replaced. The dots are 600 to the inch: 14 / 600 x 25.4 gives 0.59 mm.
    UnitErrors e;
    e.leadError = 14;     // 0.6 mm late at the leading edge
    e.trailError = -9;    // 0.4 mm long at the trailing edge
    e.feedError = 0.004;  // pages 0.4 % long
    scanner.SetUnitErrors(e);
    OpticsTruth t = scanner.GetOpticsTruth();
    // The back sensor a little weaker towards its far end: something for the white
    // reference to correct.
    auto& back = t.sensitivity[1];
    // The loss grows evenly from nothing at position 0 to nearly 4 % at the last one; halfway
    // along, the factor is 0.98. It multiplies the current sensitivity, so applying the scenario
    // again deepens the slope.
    for (std::size_t x = 0; x < back.size(); ++x) {
        back[x] *= 1.0f - 0.04f * static_cast<float>(x) / static_cast<float>(back.size());
    }
    scanner.SetOpticsTruth(t);
    scanner.SetEndlessTray(true);
}

} // namespace vscanner
