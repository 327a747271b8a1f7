/*
 * Registers the Windows platform utility and checks its name, priority and default culture "en".
 * Switching to "de-DE" still gives the English save-data captions and messages, and a 40-character
 * culture code is kept cut to 31 characters.
 */
#include "src/game/game_platform_culture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace savesystem::win32;

TEST(PlatformCulture, TheCultureChangesNoText)
{
    platform::windows::Utility& utility = platform::windows::registerPlatformUtility();
    EXPECT_STREQ(utility.getName(), "platform::windows::Utility");
    EXPECT_EQ(utility.getPriority(), 255);
    EXPECT_STREQ(utility.getCultureCode(), "en");
    utility.setCultureCode("de-DE");
    platform::windows::Utility::setupSaveSystemTexts(utility.getCultureCode());
    const SaveSystemTexts& texts = platform::windows::Utility::getSaveSystemTexts();
    EXPECT_STREQ(texts.captions[kMessageCommon][kMessageSave], "Save Common Save Data");
    EXPECT_STREQ(texts.textFor(-3), "The save data could not be found.");
    EXPECT_STREQ(texts.messageCaption, "Save Data");

    utility.setCultureCode(std::string(40, 'x').c_str());
    EXPECT_EQ(std::string(utility.getCultureCode()), std::string(31, 'x'));
    utility.setCultureCode("en");
}

}  // namespace
