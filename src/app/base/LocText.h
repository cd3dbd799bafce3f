#pragma once

#include <string>

// Localised texts keyed by their English wording (UTF-8 on Linux).
// LocalText returns the translation for the text language, or the English text itself.
std::string LocalText(const std::string& english);
void SetTextLanguage(unsigned short languageId);
