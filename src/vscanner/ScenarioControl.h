#pragma once

#include <string>
#include <vector>

namespace vscanner {

class CVirtualScanner;

// The scenario controls of a virtual scanner as text: one control a line, words separated by
// blanks. The tool's script line "vscanner ..." and the daemon's control input take the
// same lines (ScenarioHelp lists them). Apply returns an empty text when the control was
// carried out, otherwise what was wrong with it; a wrong line changes nothing.
std::string ApplyScenario(CVirtualScanner& scanner, const std::vector<std::string>& words);
std::string ApplyScenarioLine(CVirtualScanner& scanner, const std::string& line);
const char* ScenarioHelp();

// The unit a demonstration starts with: small registration, feed-length and sensitivity
// errors, and a tray that hands out the sheet each scan needs (the registration sheet for a
// simplex full-length page, the scale-rate sheet for a duplex one, a white sheet at the
// measuring position).
void ApplyDemonstrationScenario(CVirtualScanner& scanner);

} // namespace vscanner
