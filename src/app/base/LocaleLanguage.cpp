/*
 * Maps the locale set in the environment to a Windows language identifier. The name is stripped to
 * language and territory, looked up whole, then by language alone, and ends at US English if
 * neither is listed.
 */
#include "app/base/LocaleLanguage.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr unsigned short kEnglishUS = 0x0409;

struct LocaleId {
    std::string_view name; // "ll_CC", or "ll" for the language's primary form
    unsigned short id;
};

// Each language here has a bare "ll" entry, which serves its unlisted territories; a new language
// needs one as well. No id may be 0, since Find returns that for "not found".
constexpr LocaleId kLocales[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en", 0x0409},
    {"ja_JP", 0x0411}, {"ja", 0x0411},
    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"fr", 0x040C},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de", 0x0407},
    {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"es_CO", 0x240A}, {"es_CL", 0x340A},
    {"es_US", 0x540A}, {"es", 0x0C0A},
    {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"it", 0x0410},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"pt", 0x0816},
    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"nl", 0x0413},
    {"ru_RU", 0x0419}, {"ru", 0x0419},
    {"ko_KR", 0x0412}, {"ko", 0x0412},
    {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh", 0x0804},
    {"pl_PL", 0x0415}, {"pl", 0x0415},
    {"cs_CZ", 0x0405}, {"cs", 0x0405},
    {"sv_SE", 0x041D}, {"sv", 0x041D},
    {"da_DK", 0x0406}, {"da", 0x0406},
    {"fi_FI", 0x040B}, {"fi", 0x040B},
    {"nb_NO", 0x0414}, {"nb", 0x0414},
    {"tr_TR", 0x041F}, {"tr", 0x041F},
    {"hu_HU", 0x040E}, {"hu", 0x040E},
    {"el_GR", 0x0408}, {"el", 0x0408},
};

unsigned short Find(std::string_view name)
{
    for (const LocaleId& l : kLocales)
        if (l.name == name)
            return l.id;
    return 0;
}

} // namespace

unsigned short LanguageIdFromLocale(const std::string& locale)
{
    std::string_view name = locale;
    // "fr_CA@euro" becomes "fr_CA"; with neither mark present the whole name is kept.
    name = name.substr(0, name.find_first_of(".@")); // drop the encoding and the modifier
    if (name.empty() || name == "C" || name == "POSIX")
        return kEnglishUS;
    if (const unsigned short id = Find(name))
        return id;
    // "de_BE" is not listed, so "de" is tried and gives 0x0407. A name without "_" is merely
    // looked up a second time.
    if (const unsigned short id = Find(name.substr(0, name.find('_'))))
        return id;
    return kEnglishUS;
}

unsigned short UserDefaultLanguage()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        // The first non-empty variable decides even when its locale is unknown: LC_ALL=xx gives
        // English although LANG may be ja_JP.
        if (value != nullptr && *value != '\0')
            return LanguageIdFromLocale(value);
    }
    return kEnglishUS;
}
