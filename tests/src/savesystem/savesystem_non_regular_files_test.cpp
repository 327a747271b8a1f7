// Something that is not a regular file where a save file or the journal
// should be: a pipe (whose reader would wait for a writer for ever), a socket
// (which no open opens), a link to a device or to nothing, a folder. Every
// operation ends at once, under a time limit, with a message that names the
// file, and leaves the thing in place; a journal that is one is not ours.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_file_set.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

namespace fs = std::filesystem;
using namespace savesystem::win32;
using savetest::MessageRecorder;
using savetest::SaveRoot;

enum class Kind
{
    Pipe,
    Socket,
    DeviceLink,
    DanglingLink,
    Folder,
};

// Puts a thing of the kind at path, in place of whatever is there.
void replaceWith(const std::string& path, Kind kind)
{
    fs::remove(path);
    switch (kind)
    {
        case Kind::Pipe:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            break;
        case Kind::Socket:
            ASSERT_EQ(mknod(path.c_str(), S_IFSOCK | 0644, 0), 0);
            break;
        case Kind::DeviceLink:
            fs::create_symlink("/dev/zero", path);
            break;
        case Kind::DanglingLink:
            fs::create_symlink(path + ".missing", path);
            break;
        case Kind::Folder:
            fs::create_directory(path);
            break;
    }
}

bool isStillThere(const std::string& path, Kind kind)
{
    const fs::file_status status = fs::symlink_status(path);
    switch (kind)
    {
        case Kind::Pipe:
            return status.type() == fs::file_type::fifo;
        case Kind::Socket:
            return status.type() == fs::file_type::socket;
        case Kind::DeviceLink:
        case Kind::DanglingLink:
            return status.type() == fs::file_type::symlink;
        case Kind::Folder:
            return status.type() == fs::file_type::directory;
    }
    return false;
}

const char* describe(Kind kind)
{
    return kind == Kind::Folder ? "is a folder" : "is not a regular file";
}

TEST(SaveFilesThatAreNotFiles, AreRefusedAtOnceWithTheirName)
{
    const struct
    {
        const char* file;  // under the root
        Kind kind;
        std::function<int32_t()> operation;
        const char* caption;
    } cases[] = {
        // The world read by the title and its summary.
        {"world00/map", Kind::Pipe,
         []
         {
             auto world = std::make_unique<WorldSaveData>();
             return performReadWorld(0, *world);
         },
         "Load World Save Data"},
        {"world00/map", Kind::DeviceLink,
         []
         {
             auto world = std::make_unique<WorldSaveData>();
             return performReadWorld(0, *world);
         },
         "Load World Save Data"},
        {"world00/map", Kind::Socket,
         []
         {
             auto world = std::make_unique<WorldSaveData>();
             return performReadWorld(0, *world);
         },
         "Load World Save Data"},
        {"world00/progress", Kind::Pipe,
         []
         {
             auto world = std::make_unique<WorldSaveData>();
             int64_t time = 0;
             return performReadWorldSummary(0, *world, time);
         },
         "Load World Save Data"},
        {"world00/progress", Kind::Folder,
         []
         {
             auto world = std::make_unique<WorldSaveData>();
             return performReadWorld(0, *world);
         },
         "Load World Save Data"},
        // The common files read at start: nothing is written over them.
        {"common/normal_characters", Kind::Pipe,
         []
         {
             auto common = std::make_unique<CommonSaveData>();
             savetest::fillCommon(*common, 2);
             return performInitializeCommon(*common);
         },
         "Load Common Save Data"},
        {"common/preferences", Kind::DeviceLink,
         []
         {
             auto common = std::make_unique<CommonSaveData>();
             savetest::fillCommon(*common, 2);
             return performInitializeCommon(*common);
         },
         "Load Common Save Data"},
        {"common/hardcore_characters", Kind::Socket,
         []
         {
             auto common = std::make_unique<CommonSaveData>();
             savetest::fillCommon(*common, 2);
             return performInitializeCommon(*common);
         },
         "Load Common Save Data"},
    };
    for (const auto& test : cases)
    {
        const std::string name =
            std::string(test.file) + " " + describe(test.kind) + " under " + test.caption;
        SCOPED_TRACE(name);
        SaveRoot root;
        savetest::writeCommonFiles(root, 1);
        savetest::writeWorldFiles(root, 0);
        const std::string path = root.root() + "/" + test.file;
        replaceWith(path, test.kind);
        MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        int32_t result = 0;
        PlinthTest::RunWithTimeLimit([&] { result = test.operation(); });
        EXPECT_EQ(result, kSaveIoError);
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, path + " " + describe(test.kind)))
            << capture.all();
        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, test.caption);
        EXPECT_TRUE(isStillThere(path, test.kind));
    }
}

// Anything but a regular file named as the journal is not one of ours:
// start-up does not wait on it, removes it, and saves go on. A socket (which
// no open opens) and a link to nothing once blocked every later save.
TEST(SaveFilesThatAreNotFiles, AJournalThatIsNoRegularFileIsNoJournal)
{
    for (const Kind kind : {Kind::Pipe, Kind::Socket, Kind::DeviceLink, Kind::DanglingLink})
    {
        SCOPED_TRACE(static_cast<int>(kind));
        SaveRoot root;
        const std::string journal = root.root() + "/" + kJournalFileName;
        replaceWith(journal, kind);
        PlinthTest::PrintCapture capture;
        PlinthTest::RunWithTimeLimit(
            [&] { EXPECT_EQ(registerSaveSystem().initialize(), Plinth::PE_NO_ERROR); });
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "which is not one of ours"))
            << capture.all();
        EXPECT_FALSE(isStillThere(journal, kind));

        auto common = std::make_unique<CommonSaveData>();
        savetest::fillCommon(*common, 3);
        PlinthTest::RunWithTimeLimit([&] { EXPECT_EQ(performWriteCommon(*common), kSaveSuccess); });
        auto world = std::make_unique<WorldSaveData>();
        savetest::fillWorld(*world);
        PlinthTest::RunWithTimeLimit(
            [&] { EXPECT_EQ(performWriteFull(0, *world, *common), kSaveSuccess); });
        EXPECT_FALSE(savetest::exists(journal));
    }
}

}  // namespace
