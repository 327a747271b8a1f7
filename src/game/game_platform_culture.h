// platform::windows::Utility: the engine module that keeps the culture code
// from the settings file and sets up the save system's captions and texts,
// which live with the save system's messages. Stands on the engine's module
// list.
#pragma once

#include "PlinthUtility.h"
#include "src/savesystem/savesystem_messages.h"

namespace platform::windows
{

// Its initialize and terminate do nothing.
class Utility : public Plinth::PUtility
{
public:
    Utility();

    // The culture code, at most 31 characters ("en" from construction); a
    // longer code is cut.
    void setCultureCode(const char* code);
    const char* getCultureCode() const { return cultureCode; }

    // Fills the global texts; every culture gets the same texts.
    static void setupSaveSystemTexts(const char* culture)
    {
        savesystem::win32::setupSaveSystemTexts(culture);
    }
    static const savesystem::win32::SaveSystemTexts& getSaveSystemTexts()
    {
        return savesystem::win32::getSaveSystemTexts();
    }

private:
    char cultureCode[32];
};

// Builds the module and links it into the engine's module list on the first
// call; every call returns it. It leaves the list at process exit.
Utility& registerPlatformUtility();

}  // namespace platform::windows
