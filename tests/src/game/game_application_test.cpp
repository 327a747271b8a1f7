// The application object without a window: its settings hook and its
// notifications. The states and the frame run in the end-to-end tests.
#include "src/game/game_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "src/game/game_platform_culture.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace
{

class GameApplicationTest : public ::testing::Test
{
protected:
    void write(const std::string& text) const
    {
        const std::filesystem::path file = folder.path() / "Quillfen" / "Orevault" / "config.ini";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    PlinthTest::TempFolder folder;
    PlinthTest::ScopedVariable configHome{"XDG_CONFIG_HOME", folder.path().c_str()};
    std::unique_ptr<game::GameApplication> application = std::make_unique<game::GameApplication>();
};

TEST_F(GameApplicationTest, TheSettingsFileSizesTheWindowAndNamesTheCulture)
{
    write(
        "[General]\nCultureCode=de\n[Video]\nResolutionWidth=1280\nResolutionHeight=720\n"
        "Fullscreen=0\nAntialiasing=0\n");
    ASSERT_EQ(application->prePlinthInit(), Plinth::PE_NO_ERROR);
    const Plinth::PFramework::PWindowSettings& window = application->getWindowSettings();
    EXPECT_EQ(window.m_width, 1280u);
    EXPECT_EQ(window.m_height, 720u);
    EXPECT_FALSE(window.m_fullScreen);
    EXPECT_EQ(window.m_multisampleCount, 0);
    EXPECT_STREQ(platform::windows::registerPlatformUtility().getCultureCode(), "de");
    EXPECT_STREQ(application->getTitle(), "Orevault");
}

TEST_F(GameApplicationTest, WithoutASizeTheWindowKeepsItsOwnAndAntialiasingStaysOn)
{
    for (const char* file : {"", "[Video]\nResolutionWidth=-5\nResolutionHeight=900\n"})
    {
        write(file);
        application = std::make_unique<game::GameApplication>();
        ASSERT_EQ(application->prePlinthInit(), Plinth::PE_NO_ERROR);
        const Plinth::PFramework::PWindowSettings& window = application->getWindowSettings();
        EXPECT_EQ(window.m_width, 1920u) << file;
        EXPECT_EQ(window.m_height, 1080u) << file;
        EXPECT_TRUE(window.m_fullScreen) << file;
        EXPECT_EQ(window.m_multisampleCount, 4) << file;
    }
}

TEST_F(GameApplicationTest, NotificationsWithoutAMovieOnlyMoveTheFocusFlag)
{
    EXPECT_TRUE(application->hasFocus());
    application->onFocusLost();
    EXPECT_FALSE(application->hasFocus());
    application->onBackgroundMusicStarted();
    application->onBackgroundMusicStopped();
    EXPECT_FALSE(application->hasFocus());
    application->onFocusGained();
    EXPECT_TRUE(application->hasFocus());
    EXPECT_EQ(application->getState(), game::GameApplication::kStateStart);
    EXPECT_FALSE(application->hasFailed());
}

}  // namespace
