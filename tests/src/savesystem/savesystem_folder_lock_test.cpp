// One game at a time per save folder: a second game, a process of its own,
// is refused while the first runs, and touches nothing in the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "OS/PlinthFileSystem.h"
#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_file_set.h"
#include "src/savesystem/savesystem_save_system.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

using namespace savesystem::win32;
using savetest::SaveRoot;

constexpr const char* kInUse = "is in use by another running game";

// The helper program as a second game on the save folder that XDG_DATA_HOME
// names now; its output and error output go to one pipe.
class SecondGame
{
public:
    explicit SecondGame(bool hold)
    {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "no pipe: " << errno;
            return;
        }
        m_process = fork();
        if (m_process == 0)
        {
            dup2(input[0], 0);
            dup2(output[1], 1);
            dup2(output[1], 2);
            char program[] = OREVAULT_SECOND_GAME;
            char holdArgument[] = "hold";
            char* arguments[] = {program, hold ? holdArgument : nullptr, nullptr};
            execv(program, arguments);
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~SecondGame()
    {
        if (m_process > 0)
        {
            kill(m_process, SIGKILL);
            wait();
        }
        closeInput();
        if (m_output >= 0)
        {
            close(m_output);
        }
    }
    SecondGame(const SecondGame&) = delete;
    SecondGame& operator=(const SecondGame&) = delete;

    // Reads its output until it holds the folder or has ended.
    bool waitUntilHolding()
    {
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                while (m_text.find("holding\n") == std::string::npos && readSome())
                {
                }
            });
        return m_text.find("holding\n") != std::string::npos;
    }

    // Closes its input, which ends a game that holds the folder.
    void closeInput()
    {
        if (m_input >= 0)
        {
            close(m_input);
            m_input = -1;
        }
    }

    void killNow() { kill(m_process, SIGKILL); }

    // Waits for its end: the exit code, or -1 when a signal ended it.
    int wait()
    {
        int status = 0;
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                while (readSome())
                {
                }
                waitpid(m_process, &status, 0);
            });
        m_process = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& text() const { return m_text; }

private:
    bool readSome()
    {
        char buffer[512];
        const ssize_t count = read(m_output, buffer, sizeof(buffer));
        if (count > 0)
        {
            m_text.append(buffer, size_t(count));
        }
        return count > 0 || (count < 0 && errno == EINTR);
    }

    pid_t m_process = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_text;
};

// What a crash left in the root: a journal naming a temporary file, that
// file, and the temporary file of a save never committed.
struct Leftovers
{
    explicit Leftovers(const std::string& root)
        : journal(root + "/" + kJournalFileName),
          committed(root + "/common/preferences.new-Pend01"),
          uncommitted(root + "/common/normal_characters.new-Lost01")
    {
        std::filesystem::create_directories(root + "/common");
        savetest::writeFile(committed, savetest::preferencesFile(7));
        savetest::writeFile(uncommitted, savetest::rosterFile(7));
        const std::string text = "orevault save journal\ncommon/preferences.new-Pend01\nend\n";
        savetest::writeFile(journal, savetest::Bytes(text.begin(), text.end()));
    }
    bool untouched() const
    {
        return savetest::exists(journal) && savetest::exists(committed) &&
               savetest::exists(uncommitted);
    }

    std::string journal;
    std::string committed;
    std::string uncommitted;
};

// A second game started while this one runs says why it stops, exits with a
// failure, and neither finishes nor removes anything of this game's saves.
TEST(SaveFolderLock, ASecondGameIsRefusedAndTouchesNothing)
{
    SaveRoot root;
    savetest::writeCommonFiles(root, 1);
    Leftovers leftovers(root.root());

    SecondGame second(false);
    EXPECT_EQ(second.wait(), 1) << second.text();
    EXPECT_NE(second.text().find("the save folder " + root.root() + " " + kInUse),
              std::string::npos)
        << second.text();
    EXPECT_TRUE(leftovers.untouched());
}

// The other way round, and however the first game ends: while it runs this
// game's start-up is refused with no root; once it has ended (by itself or
// killed) the folder is free, and the start-up recovers what was left.
TEST(SaveFolderLock, TheFolderIsFreeOnceTheFirstGameHasEnded)
{
    for (const bool killed : {false, true})
    {
        SCOPED_TRACE(killed ? "first game killed" : "first game quit");
        PlinthTest::TempFolder folder;
        PlinthTest::ScopedVariable dataHome("XDG_DATA_HOME", folder.path().c_str());
        SecondGame first(true);
        ASSERT_TRUE(first.waitUntilHolding()) << first.text();
        const std::string root = folder.file("Quillfen/Orevault/savedata");
        Leftovers leftovers(root);

        {
            PlinthTest::PrintCapture capture;
            EXPECT_EQ(registerSaveSystem().initialize(), Plinth::PE_UNKNOWN_ERROR);
            EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, kInUse)) << capture.all();
        }
        EXPECT_STREQ(getSaveRootPath(), "");
        EXPECT_TRUE(leftovers.untouched());

        killed ? first.killNow() : first.closeInput();
        EXPECT_EQ(first.wait(), killed ? -1 : 0) << first.text();

        PlinthTest::PrintCapture capture;
        EXPECT_EQ(registerSaveSystem().initialize(), Plinth::PE_NO_ERROR) << capture.all();
        EXPECT_EQ(getSaveRootPath(), root);
        EXPECT_FALSE(savetest::exists(leftovers.journal));
        EXPECT_FALSE(savetest::exists(leftovers.uncommitted));
        EXPECT_EQ(savetest::readFile(root + "/common/preferences"), savetest::preferencesFile(7));
    }
}

}  // namespace
