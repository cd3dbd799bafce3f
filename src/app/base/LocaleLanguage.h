#pragma once

#include <string>

// Windows language identifier of a POSIX locale name such as "ja_JP.UTF-8" or "fr_CA@euro":
// by language and territory, else the language's primary form; C, POSIX, empty or unknown
// give 0x0409 (English, United States).
unsigned short LanguageIdFromLocale(const std::string& locale);

// The user's language: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
unsigned short UserDefaultLanguage();
