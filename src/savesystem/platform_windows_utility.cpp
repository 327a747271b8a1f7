/*
 * Supplies the Windows platform utility: one instance created on the first call to
 * registerPlatformUtility, holding a culture code, plus one shared, writable copy of the
 * save-system texts. setupSaveSystemTexts restores the English table whatever culture it is given.
 * getSaveSystemTexts hands out a reference to that shared copy, so callers see any later reset.
 */
#include "src/savesystem/platform_windows_utility.h"

#include <cstring>

namespace platform::windows
{

namespace
{

// The texts every culture gets.
// clang-format off
constexpr savesystem::win32::SaveSystemTexts kEnglishTexts = {
    {
        // load (0)                 save (1)                  erase (2)
        {"Save Data",              "Save Data",              "Save Data"},               // general (0)
        {"Load Common Save Data",  "Save Common Save Data",  "Erase Common Save Data"},  // common (1)
        {"Load World Save Data",   "Save World Save Data",   "Erase World Save Data"},   // world (2)
    },
    {
        "An unknown I/O error occurred.",                                       // -1
        "The save data is corrupt.",                                            // -2
        "The save data could not be found.",                                    // -3
        "There is insufficient free space available for the save data.",       // -4
        "Access to the save data was not permitted by the operating system.",  // -5
    },
    "An unexpected error occurred.",
    "Save Data",
};
// clang-format on
static_assert(sizeof(kEnglishTexts.resultTexts) / sizeof(kEnglishTexts.resultTexts[0]) ==
              -savesystem::win32::kSaveAccessDenied);

savesystem::win32::SaveSystemTexts& globalTexts()
{
    // Initialised from the English table on the first call and writable afterwards, so
    // setupSaveSystemTexts can overwrite it.
    static savesystem::win32::SaveSystemTexts texts = kEnglishTexts;
    return texts;
}

}  // namespace

Utility::Utility() : Plinth::PUtility("platform::windows::Utility", 255)
{
    setCultureCode("en");
}

void Utility::setCultureCode(const char* code)
{
    // A null code becomes empty, and a longer code is cut to the buffer size minus one; the next
    // line always terminates the string.
    std::strncpy(cultureCode, code != nullptr ? code : "", sizeof(cultureCode) - 1);
    cultureCode[sizeof(cultureCode) - 1] = '\0';
}

void Utility::setupSaveSystemTexts(const char* /*culture*/)
{
    globalTexts() = kEnglishTexts;
}

const savesystem::win32::SaveSystemTexts& Utility::getSaveSystemTexts()
{
    return globalTexts();
}

Utility& registerPlatformUtility()
{
    // A function-local static, so the utility is built once, on the first call.
    static Utility utility;
    return utility;
}

}  // namespace platform::windows
