// The application object without a window: its settings hook and its
// notifications. The states and the frame run in the end-to-end tests.
#include "src/game/game_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "framework/PlinthFrameworkWindowWin32.h"
#include "src/game/game_platform_culture.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace
{

// Each test gets a fresh config home and application; members are built in declaration order, so
// folder exists before configHome points at it, and the application is constructed only after the
// variable is set.
class GameApplicationTest : public ::testing::Test
{
protected:
    // Writes the settings file where the application looks under the config home, creating
    // Quillfen/Orevault first; each call truncates, so a later write replaces an earlier one.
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
    // The empty file and a negative width both fall back to the defaults; ResolutionHeight=900 is
    // not applied on its own, so the height stays 1080.
    for (const char* file : {"", "[Video]\nResolutionWidth=-5\nResolutionHeight=900\n"})
    {
        write(file);
        // A new application per file, so prePlinthInit reads the file just written rather than
        // settings kept from the previous iteration.
        application = std::make_unique<game::GameApplication>();
        ASSERT_EQ(application->prePlinthInit(), Plinth::PE_NO_ERROR);
        const Plinth::PFramework::PWindowSettings& window = application->getWindowSettings();
        EXPECT_EQ(window.m_width, 1920u) << file;
        EXPECT_EQ(window.m_height, 1080u) << file;
        EXPECT_TRUE(window.m_fullScreen) << file;
        EXPECT_EQ(window.m_multisampleCount, 4) << file;
    }
}

// A size no window can have ends the run when the window is made, as the
// settings file asked; before that error, a line says which setting of which
// file gave the size.
TEST_F(GameApplicationTest, AnImpossibleWindowSizeIsToldWithItsSetting)
{
    // 100000 exceeds the 16384-pixel limit, yet prePlinthInit still succeeds and keeps the width;
    // the failure only comes when the window is initialized.
    write("[Video]\nResolutionWidth=100000\nResolutionHeight=720\nFullscreen=0\n");
    // The capture starts before prePlinthInit, so it holds the line naming the setting as well as
    // the later window error.
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(application->prePlinthInit(), Plinth::PE_NO_ERROR);
    EXPECT_EQ(application->getWindowSettings().m_width, 100000u);
    {
        // The inner scope destroys the window before the captured lines are checked.
        Plinth::PFramework::PWindowWin32 window(&application->getWindowSettings());
        EXPECT_EQ(window.initialize(nullptr, 0), Plinth::PE_UNKNOWN_ERROR);
    }
    const std::string file = (folder.path() / "Quillfen" / "Orevault" / "config.ini").string();
    EXPECT_TRUE(capture.contains(3, file + ": [Video] ResolutionWidth=100000 is larger than any "
                                           "window can be (16384 pixels)"))
        << capture.all();
    EXPECT_TRUE(capture.contains(
        3, "An error occurred creating the Win32 window (-2147467259, 0x80004005)."));
}

TEST_F(GameApplicationTest, NotificationsWithoutAMovieOnlyMoveTheFocusFlag)
{
    // Focus starts set; of the notifications, only the focus ones change it, and none of them
    // moves the state or marks a failure.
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
