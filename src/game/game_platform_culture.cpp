/*
 * Keeps a culture code, "en" until set. registerPlatformUtility builds the module once, as a
 * function-local static, on its first call.
 */
#include "src/game/game_platform_culture.h"

#include <cstring>

namespace platform::windows
{

Utility::Utility() : Plinth::PUtility("platform::windows::Utility", 255)
{
    setCultureCode("en");
}

void Utility::setCultureCode(const char* code)
{
    std::strncpy(cultureCode, code != nullptr ? code : "", sizeof(cultureCode) - 1);
    cultureCode[sizeof(cultureCode) - 1] = '\0';
}

Utility& registerPlatformUtility()
{
    static Utility utility;
    return utility;
}

}  // namespace platform::windows
