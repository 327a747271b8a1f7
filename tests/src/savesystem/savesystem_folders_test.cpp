/*
 * Checks how the save system finds and makes its root folder under XDG_DATA_HOME, lists and erases
 * world slot folders, sets up the folder for one operation, and reads and writes that operation's
 * files. Most tests build a SaveRoot, which leaves a fresh root folder made. Each operation then
 * works under root.root(). The helpers make world folders, set write times in whole seconds and
 * list worlds through scanWorldFolders. Failures are judged by the returned code, by error text
 * caught with PrintCapture and by boxes caught with MessageRecorder. Fault hooks and allocation
 * filters are set just before the call under test and cleared right after, so later steps and
 * tests make folders and allocate normally.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OS/PlinthFileSystem.h"
#include "PlinthError.h"
#include "PlinthUtility.h"
#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_files.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_data.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/savesystem/savesystem_world_slots.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace
{

namespace fs = std::filesystem;
using namespace savesystem::win32;
using savetest::SaveRoot;

// Makes the folder for world slot number under the root; create_directory returns false and does
// nothing when the folder is already there.
void makeWorld(const SaveRoot& root, int number)
{
    fs::create_directory(root.world(number));
}

// Sets a folder's last-write time to whole seconds since 1970.
void setWriteTime(const std::string& path, int64_t seconds)
{
    // from_sys turns a system-clock time into the file clock, which may have another epoch, so the
    // seconds keep their meaning as seconds since 1970.
    const auto time = fs::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    fs::last_write_time(path, time);
}

// Returns the numbers scanWorldFolders writes, in the order it gives them, at most limit of them;
// limit defaults to the buffer's size.
std::vector<int32_t> listWorlds(uint32_t limit = kWorldSlotCount)
{
    int32_t numbers[kWorldSlotCount];
    uint32_t count = 0;
    // A non-zero result is recorded as a failure, but the first count numbers are still returned
    // so the caller's check also reports.
    EXPECT_EQ(scanWorldFolders(count, numbers, limit), 0);
    return std::vector<int32_t>(numbers, numbers + count);
}

// Points XDG_DATA_HOME at a path while it lives.
class DataHome : public PlinthTest::ScopedVariable
{
public:
    explicit DataHome(const std::string& path) : ScopedVariable("XDG_DATA_HOME", path.c_str()) {}
};

// ---------------------------------------------------------------------------
// The module and its root

TEST(SaveSystem, IsAnEngineModuleThatMakesItsRoot)
{
    // registerSaveSystem hands back the same object on every call, so all tests here share one
    // module and whatever root it last found.
    SaveSystem& saveSystem = registerSaveSystem();
    EXPECT_EQ(&saveSystem, &registerSaveSystem());
    EXPECT_EQ(getSaveSystem(), &saveSystem);
    EXPECT_STREQ(saveSystem.getName(), "SaveSystem");
    EXPECT_EQ(saveSystem.getPriority(), 255);
    // The module must be reachable in the engine's utility list, walked from GetFirst through
    // getNext until null.
    bool listed = false;
    for (Plinth::PUtility* module = Plinth::PUtility::GetFirst(); module != nullptr;
         module = module->getNext())
    {
        listed = listed || module == &saveSystem;
    }
    EXPECT_TRUE(listed);

    // The root is the temp folder plus three path components ending in savedata, and SaveRoot
    // leaves it made as a folder.
    SaveRoot root;
    EXPECT_EQ(root.root(), (root.folder().path() / "Quillfen/Orevault/savedata").string());
    EXPECT_TRUE(fs::is_directory(root.root()));
    // Finding it again changes nothing.
    EXPECT_EQ(saveSystem.initialize(), Plinth::PE_NO_ERROR);
    // getRootPath gives back the same string SaveRoot reports.
    EXPECT_EQ(root.root(), saveSystem.getRootPath());
}

// In each case one level of the root path cannot become a folder, so initialize must fail, empty
// the root path and leave a last error that names the source file and the step that failed.
TEST(SaveSystem, RootFailures)
{
    PlinthTest::TempFolder folder;
    SaveSystem& saveSystem = registerSaveSystem();
    struct Case
    {
        const char* name;
        std::string dataHome;
        const char* message;
    };
    // A one-byte file takes the place of each level in turn: the data folder itself, the maker
    // folder, and the final savedata folder.
    savetest::writeFile(folder.file("file"), savetest::Bytes{1});
    fs::create_directory(folder.file("maker"));
    savetest::writeFile(folder.file("maker/Quillfen"), savetest::Bytes{1});
    fs::create_directories(folder.file("root/Quillfen/Orevault"));
    savetest::writeFile(folder.file("root/Quillfen/Orevault/savedata"), savetest::Bytes{1});
    const Case cases[] = {
        {"data folder is a file", folder.file("file"),
         "failed to find or create the local app data folder."},
        {"maker folder is a file", folder.file("maker"), "failed to initialize save data path."},
        {"root folder is a file", folder.file("root"), "failed to initialize save data path."},
        {"root too long", folder.file(std::string(240, 'r')),
         "failed to initialize save data path."},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The DataHome and the capture live only for this pass of the loop, so each case starts
        // with its own data home and a clean capture.
        DataHome home(test.dataHome);
        PlinthTest::PrintCapture capture;
        // On failure the root path is left empty, not holding part of a path.
        EXPECT_EQ(saveSystem.initialize(), Plinth::PE_UNKNOWN_ERROR);
        EXPECT_STREQ(saveSystem.getRootPath(), "");
        // The last error holds the source file in backslash form followed by an opening
        // parenthesis, and separately the qualified function name with the case's message.
        const std::string expected =
            std::string("src\\savesystem\\win32\\savesystem_win32_save_system(");
        EXPECT_NE(std::string(Plinth::PError::GetLastError()).find(expected), std::string::npos);
        EXPECT_NE(
            std::string(Plinth::PError::GetLastError())
                .find("savesystem::win32::SaveSystem::initialize: " + std::string(test.message)),
            std::string::npos);
    }
    // A file in the root's place is named as what is wrong.
    DataHome home(folder.file("root"));
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(saveSystem.initialize(), Plinth::PE_UNKNOWN_ERROR);
    EXPECT_TRUE(
        capture.contains(Plinth::PRINT_ERROR, "savesystem::win32::SaveSystem::initialize: " +
                                                  folder.file("root/Quillfen/Orevault/savedata") +
                                                  " is a file, not a folder.\n"));
}

// A folder of the root that cannot be made is named with the system's reason,
// so that the player learns what to mend.
TEST(SaveSystem, AFolderThatCannotBeMadeIsToldWithItsReason)
{
    PlinthTest::TempFolder folder;
    SaveSystem& saveSystem = registerSaveSystem();
    DataHome home(folder.path().string());
    // The hook is asked at each file step; it returns EACCES only when making a folder whose path
    // holds the second root component, failing that step as a denied permission, and 0 lets every
    // other step run.
    Plinth::SetFileFaultHook(
        [](Plinth::PFileStep step, const char* path)
        {
            return step == Plinth::PFileStep::MakeFolder && std::strstr(path, "Orevault") != nullptr
                       ? EACCES
                       : 0;
        });
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(saveSystem.initialize(), Plinth::PE_UNKNOWN_ERROR);
    // Cleared at once so the rest of this test and later tests make folders normally.
    Plinth::SetFileFaultHook(nullptr);
    // The printed line is the path that could not be made, a colon, and DescribeFileError's text
    // for the errno the hook gave.
    EXPECT_TRUE(capture.contains(
        Plinth::PRINT_ERROR,
        "savesystem::win32::SaveSystem::initialize: " + folder.file("Quillfen/Orevault") + ": " +
            Plinth::DescribeFileError(EACCES)))
        << capture.all();

    // The data folder itself, when it cannot be made, is named too.
    savetest::writeFile(folder.file("file"), savetest::Bytes{1});
    // This data folder would sit under a regular file, so it cannot be made; only the path and
    // colon are matched, since the reason here comes from the system.
    DataHome below(folder.file("file/data"));
    PlinthTest::PrintCapture belowCapture;
    EXPECT_EQ(saveSystem.initialize(), Plinth::PE_UNKNOWN_ERROR);
    EXPECT_TRUE(belowCapture.contains(
        Plinth::PRINT_ERROR,
        "savesystem::win32::SaveSystem::initialize: " + folder.file("file/data") + ": "))
        << belowCapture.all();
}

// Two saves at once: the system is idle only once both have finished.
TEST(SaveSystem, IdleCountsRunningSaves)
{
    // setIdle(false) counts a save started and setIdle(true) one finished; isIdle holds only when
    // that count is back at zero.
    SaveSystem saveSystem;
    EXPECT_TRUE(saveSystem.isIdle());
    saveSystem.setIdle(false);
    saveSystem.setIdle(false);
    saveSystem.setIdle(true);
    EXPECT_FALSE(saveSystem.isIdle());
    saveSystem.setIdle(true);
    EXPECT_TRUE(saveSystem.isIdle());
    // An extra idle does not let a later save count for nothing.
    saveSystem.setIdle(true);
    // The extra true does not push the count below zero, so this single false makes the system
    // busy again at once.
    saveSystem.setIdle(false);
    EXPECT_FALSE(saveSystem.isIdle());
}

// appendPath adds a slash only when the buffer does not already end in one, as "a/" plus "c"
// giving "a/c" shows.
TEST(SaveSystem, AppendPath)
{
    char buffer[16] = "a/b";
    EXPECT_EQ(appendPath(buffer, sizeof(buffer), "c"), 0);
    EXPECT_STREQ(buffer, "a/b/c");
    std::strcpy(buffer, "a/");
    EXPECT_EQ(appendPath(buffer, sizeof(buffer), "c"), 0);
    EXPECT_STREQ(buffer, "a/c");
    // "abcd" + "/" + 10 letters + terminator is exactly 16 bytes.
    std::strcpy(buffer, "abcd");
    EXPECT_EQ(appendPath(buffer, sizeof(buffer), "0123456789"), 0);
    std::strcpy(buffer, "abcd");
    // One more letter needs 17 bytes, one past the buffer, so kSavePathTooLong is returned and the
    // buffer is left exactly as it was.
    EXPECT_EQ(appendPath(buffer, sizeof(buffer), "01234567890"), kSavePathTooLong);
    EXPECT_STREQ(buffer, "abcd");
}

// ---------------------------------------------------------------------------
// World slots

TEST(WorldSlots, NoWorlds)
{
    SaveRoot root;
    EXPECT_TRUE(listWorlds().empty());
    // The out value starts at -7 so the check proves findFreeWorldNumber writes 0 and does not
    // just leave it alone.
    int32_t number = -7;
    EXPECT_EQ(findFreeWorldNumber(number), 0);
    EXPECT_EQ(number, 0);
}

TEST(WorldSlots, ListsNewestFirstAndFindsTheFreeNumberPastGaps)
{
    SaveRoot root;
    for (int number : {0, 1, 3})
    {
        makeWorld(root, number);
    }
    // Write times of 1000, 3000 and 2000 seconds put world 1 first, then world 3, then world 0.
    setWriteTime(root.world(0), 1000);
    setWriteTime(root.world(1), 3000);
    setWriteTime(root.world(3), 2000);
    EXPECT_EQ(listWorlds(), (std::vector<int32_t>{1, 3, 0}));
    // A limit of 2 keeps the two newest worlds, not the two lowest numbers.
    EXPECT_EQ(listWorlds(2), (std::vector<int32_t>{1, 3}));
    int32_t number = -1;
    // Numbers 0, 1 and 3 are taken, so the lowest gap, 2, is chosen and not one past the highest
    // number.
    EXPECT_EQ(findFreeWorldNumber(number), 0);
    EXPECT_EQ(number, 2);
}

// Only "world" and two digits with a value of 0 to 98 name a world.
TEST(WorldSlots, OnlyCanonicalNamesAreWorlds)
{
    SaveRoot root;
    // Each of these names breaks a rule: letters for digits, a sign, 99 and three digits out of
    // range, a capital letter, a single digit, a prefix, and a single digit again.
    for (const char* name :
         {"worldab", "world-1", "world99", "world123", "World05", "world5", "xworld04", "world0"})
    {
        fs::create_directory(root.root() + "/" + name);
    }
    makeWorld(root, 98);
    // Slot 7 is taken by a regular file, not a folder.
    savetest::writeFile(root.world(7), savetest::Bytes{1});
    setWriteTime(root.world(98), 2000);
    setWriteTime(root.world(7), 1000);
    // The file at slot 7 is listed too, after world98 because its write time is older.
    EXPECT_EQ(listWorlds(), (std::vector<int32_t>{98, 7}));
    // The file holds its slot, though it is no world folder.
    EXPECT_EQ(checkFolder(root.world(7).c_str()), -1);
    int32_t number = -1;
    // None of the odd names takes slot 0, so 0 is still the free number.
    EXPECT_EQ(findFreeWorldNumber(number), 0);
    EXPECT_EQ(number, 0);
}

TEST(WorldSlots, AllNinetyNineUsed)
{
    SaveRoot root;
    for (int number = 0; number < kWorldSlotCount; ++number)
    {
        makeWorld(root, number);
    }
    EXPECT_EQ(listWorlds().size(), 99u);
    int32_t number = 5;
    // With every slot taken the result is -4, the code whose world save box reads as insufficient
    // free space, and number is set to -1.
    EXPECT_EQ(findFreeWorldNumber(number), -4);
    EXPECT_EQ(number, -1);
}

TEST(WorldSlots, ListingWithoutARootFails)
{
    SaveRoot root;
    // With the root gone the scan returns -1 and resets count from 5 to 0; findFreeWorldNumber
    // passes the -1 on and sets number to -1.
    fs::remove_all(root.root());
    int32_t numbers[kWorldSlotCount];
    uint32_t count = 5;
    EXPECT_EQ(scanWorldFolders(count, numbers, kWorldSlotCount), -1);
    EXPECT_EQ(count, 0u);
    int32_t number = 0;
    EXPECT_EQ(findFreeWorldNumber(number), -1);
    EXPECT_EQ(number, -1);
}

TEST(WorldSlots, Erase)
{
    SaveRoot root;
    makeWorld(root, 4);
    fs::create_directories(root.world(4) + "/deep/deeper");
    savetest::writeFile(root.world(4, "map"), savetest::Bytes(10, 1));
    savetest::writeFile(root.world(4) + "/deep/deeper/x", savetest::Bytes(10, 1));
    // A link inside is removed, never followed.
    fs::create_directory(root.folder().file("outside"));
    savetest::writeFile(root.folder().file("outside/keep"), savetest::Bytes{1});
    // The symlink points at a folder outside the world, so erasing must unlink it without going
    // into it, which is why outside/keep must still exist afterward.
    fs::create_directory_symlink(root.folder().file("outside"), root.world(4) + "/link");

    EXPECT_EQ(eraseWorldFolder(4), 0);
    EXPECT_FALSE(savetest::exists(root.world(4)));
    EXPECT_TRUE(savetest::exists(root.folder().file("outside/keep")));

    // A world that is not there is erased already.
    EXPECT_EQ(eraseWorldFolder(4), 0);
    // No world can have these numbers: nothing is touched.
    fs::create_directory(root.root() + "/world-1");
    // -1 and 99 are out of slot range and give -3, and the folder named world-1 is left in place.
    EXPECT_EQ(eraseWorldFolder(-1), -3);
    EXPECT_EQ(eraseWorldFolder(99), -3);
    EXPECT_TRUE(savetest::exists(root.root() + "/world-1"));
}

TEST(WorldSlots, EraseOfAPathThatDoesNotFit)
{
    // A 300-byte path gives kSavePathTooLong, even though nothing by that name exists.
    EXPECT_EQ(eraseRecursive(std::string(300, 'x').c_str()), kSavePathTooLong);
}

// ---------------------------------------------------------------------------
// Folders and files of one operation

TEST(SaveData, SettingUpFolders)
{
    SaveRoot root;
    WorldSaveData world;
    // Without create, a missing world folder gives -3, yet folderPath is still set to the world's
    // path.
    EXPECT_EQ(world.setUpFolder(5, false), -3);
    EXPECT_EQ(world.folderPath, root.world(5));
    // With create the folder is made; a second create and a plain lookup both succeed on the
    // folder that is already there.
    EXPECT_EQ(world.setUpFolder(5, true), 0);
    EXPECT_EQ(world.setUpFolder(5, true), 0);
    EXPECT_EQ(world.setUpFolder(5, false), 0);
    EXPECT_TRUE(fs::is_directory(root.world(5)));
    EXPECT_EQ(world.worldNumber, 5);

    // A file where the common folder belongs makes setUpFolder(false) return -1, again after
    // folderPath is set.
    savetest::writeFile(root.common(), savetest::Bytes{1});
    CommonSaveData common;
    EXPECT_EQ(common.setUpFolder(false), -1);
    EXPECT_EQ(common.folderPath, root.common());

    // Numbers outside 0 to 98 fail with -3 even when create is asked.
    for (int32_t number : {-1, 99, 1000})
    {
        EXPECT_EQ(world.setUpFolder(number, true), -3) << number;
    }
    // Only world05 and the common file are in the root, which shows the refused numbers made
    // nothing.
    const int entries = static_cast<int>(
        std::distance(fs::directory_iterator(root.root()), fs::directory_iterator()));
    EXPECT_EQ(entries, 2);  // world05 and the file common
}

// A file where the common folder or a world's folder should be: the box's
// text ("An unknown I/O error occurred.") names nothing, so the line before
// it names the folder and why.
TEST(SaveData, AFolderThatIsAFileIsNamedWithWhy)
{
    // Each case names the root entry that is replaced by a file, the operation to run, the
    // function whose error line is expected, and the caption of the one box.
    const struct
    {
        const char* folder;  // under the root, written as a file
        std::function<int32_t()> operation;
        const char* function;
        const char* caption;
    } cases[] = {
        {"common",
         []
         {
             auto common = std::make_unique<CommonSaveData>();
             savetest::fillCommon(*common, 1);
             return performInitializeCommon(*common);
         },
         "CommonSaveData::setUpFolder", "Load Common Save Data"},
        {"common",
         []
         {
             auto common = std::make_unique<CommonSaveData>();
             savetest::fillCommon(*common, 1);
             return performWriteCommon(*common);
         },
         "CommonSaveData::setUpFolder", "Save Common Save Data"},
        {"world00",
         []
         {
             auto world = std::make_unique<WorldSaveData>();
             return performReadWorld(0, *world);
         },
         "WorldSaveData::setUpFolder", "Load World Save Data"},
        {"world00",
         []
         {
             auto common = std::make_unique<CommonSaveData>();
             auto world = std::make_unique<WorldSaveData>();
             savetest::fillCommon(*common, 1);
             savetest::fillWorld(*world);
             return performWriteFull(0, *world, *common);
         },
         "WorldSaveData::setUpFolder", "Save World Save Data"},
    };
    for (const auto& test : cases)
    {
        // Each pass builds its own SaveRoot, so the file left by one case never lies in the next
        // case's root.
        SCOPED_TRACE(std::string(test.folder) + " under " + test.caption);
        SaveRoot root;
        const std::string path = root.root() + "/" + test.folder;
        // A one-byte file takes the folder's place; it must still hold that byte afterward, so the
        // operation neither removes nor writes over it.
        savetest::writeFile(path, savetest::Bytes{1});
        savetest::MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        // Every operation gives kSaveIoError and shows exactly one box, whose text is the general
        // I/O message, not one that names the folder.
        EXPECT_EQ(test.operation(), kSaveIoError);
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, std::string("savesystem::win32::") +
                                                              test.function + ": " + path +
                                                              " is a file, not a folder.\n"))
            << capture.all();
        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, test.caption);
        EXPECT_EQ(boxes[0].text, "An unknown I/O error occurred.");
        EXPECT_EQ(savetest::readFile(path), savetest::Bytes{1});
    }
}

TEST(SaveData, LastWriteTimeIsSixtyFourBit)
{
    SaveRoot root;
    makeWorld(root, 2);
    const int64_t late = 5000000000;  // past 2106, beyond 32 bits
    setWriteTime(root.world(2), late);
    WorldSaveData world;
    ASSERT_EQ(world.setUpFolder(2, false), 0);
    int64_t seconds = 0;
    // getLastWriteTime reports whole seconds since 1970 as an int64_t, so 5000000000 comes back
    // unchanged.
    EXPECT_EQ(world.getLastWriteTime(seconds), 0);
    EXPECT_EQ(seconds, late);
    // Once the folder is removed, the same call returns -3.
    fs::remove(root.world(2));
    EXPECT_EQ(world.getLastWriteTime(seconds), -3);
}

TEST(SaveData, PathsThatDoNotFitAreRefusedBeforeAnyFileIsWritten)
{
    PlinthTest::TempFolder folder;
    // A data folder that makes the root 250 bytes long: world05 still fits,
    // world05/progress does not.
    const std::string base = folder.path().string() + "/";
    // The tail is three 9-byte components, 27 bytes; the padding makes the root exactly 250 bytes,
    // for example a 20-byte base gets 250 - 27 - 20 = 203 letters.
    const size_t rootTail = std::strlen("/Quillfen/Orevault/savedata");
    DataHome home(base + std::string(250 - rootTail - base.size(), 'd'));
    SaveSystem& saveSystem = registerSaveSystem();
    ASSERT_EQ(saveSystem.initialize(), Plinth::PE_NO_ERROR);
    // The root is 250 bytes, "/world05" brings the folder to 258, and "/progress" brings the file
    // to 267.
    ASSERT_EQ(std::strlen(saveSystem.getRootPath()), 250u);

    auto world = std::make_unique<WorldSaveData>();
    world->progress = savetest::sampleProgressFile();
    ASSERT_EQ(world->setUpFolder(5, true), 0);
    PlinthTest::PrintCapture capture;
    // Both the write and the read give kSavePathTooLong, and the world folder stays empty, so no
    // file is made before the length is refused.
    EXPECT_EQ(world->writeProgress(), kSavePathTooLong);
    EXPECT_EQ(world->readProgress(), kSavePathTooLong);
    EXPECT_EQ(fs::directory_iterator(world->folderPath), fs::directory_iterator());
}

TEST(SaveData, CommonFilesReadIntoTheirImageOnlyWhenWhole)
{
    SaveRoot root;
    PlinthTest::PrintCapture capture;
    CommonSaveData common;
    ASSERT_EQ(common.setUpFolder(true), 0);
    common.normalCharacters = savetest::sampleRoster(10);
    // The copy keeps the values set before any read, to compare against after each failed read.
    const serialization::CharacterRosterFile creators = common.normalCharacters;

    // Missing: the image keeps the creator's data.
    EXPECT_EQ(common.readNormalCharacters(), 0);
    EXPECT_TRUE(
        savetest::sameCharacter(common.normalCharacters.characters[3], creators.characters[3]));
    EXPECT_FALSE(capture.contains(Plinth::PRINT_ERROR, "failed"));

    // Corrupt: -2, and the image is as it was.
    savetest::writeFile(root.common("normal_characters"), savetest::Bytes(100, 7));
    EXPECT_EQ(common.readNormalCharacters(), -2);
    EXPECT_TRUE(common.normalCharacters.valid);
    EXPECT_TRUE(
        savetest::sameCharacter(common.normalCharacters.characters[3], creators.characters[3]));
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR,
                                 "savesystem::win32::CommonSaveData::readData: failed to read data "
                                 "for filename " +
                                     root.common("normal_characters") + ".\n"));

    // There but not readable (a link to itself): an error, never "missing".
    fs::remove(root.common("normal_characters"));
    // A symlink that points at itself is an entry in the folder but cannot be opened, which gives
    // -1 rather than the 0 of a missing file.
    fs::create_symlink("normal_characters", root.common("normal_characters"));
    EXPECT_EQ(common.readNormalCharacters(), -1);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "failed to create stream reader"));

    // Whole: read.
    fs::remove(root.common("normal_characters"));
    // Entry 3 of sampleRoster(50) equals sampleCharacter(53), which differs from the first roster,
    // so a match shows the file's contents replaced the image.
    savetest::writeFile(root.common("normal_characters"),
                        savetest::writeImage(savetest::sampleRoster(50)));
    EXPECT_EQ(common.readNormalCharacters(), 0);
    EXPECT_TRUE(savetest::sameCharacter(common.normalCharacters.characters[3],
                                        savetest::sampleCharacter(53)));
}

TEST(SaveData, WorldFilesThatAreMissingAreCorrupt)
{
    SaveRoot root;
    PlinthTest::PrintCapture capture;
    auto world = std::make_unique<WorldSaveData>();
    world->progress.reset();
    ASSERT_EQ(world->setUpFolder(0, true), 0);
    // Unlike a common file, a missing world file counts as corrupt: -2, the image marked not
    // valid, and no failure line printed.
    EXPECT_EQ(world->readProgress(), -2);
    EXPECT_FALSE(world->progress.valid);
    EXPECT_FALSE(capture.contains(Plinth::PRINT_ERROR, "failed"));
}

TEST(SaveData, WritesReplaceTheOldFileWhole)
{
    SaveRoot root;
    PlinthTest::PrintCapture capture;
    auto world = std::make_unique<WorldSaveData>();
    ASSERT_EQ(world->setUpFolder(1, true), 0);
    world->progress = savetest::sampleProgressFile();
    world->tileMap = *savetest::sampleTileMapFile();
    // A longer file of the same name is replaced, not overwritten in place.
    savetest::writeFile(root.world(1, "progress"), savetest::Bytes(9000, 0xEE));
    EXPECT_EQ(world->writeProgress(), 0);
    EXPECT_EQ(world->writeTileMap(), 0);
    EXPECT_EQ(savetest::readFile(root.world(1, "progress")), savetest::writeImage(world->progress));
    EXPECT_EQ(savetest::readFile(root.world(1, "map")).size(), 114200u);
    // Nothing is left beside them.
    const auto entries =
        std::distance(fs::directory_iterator(root.world(1)), fs::directory_iterator());
    // Exactly two entries means the writes left no other file beside progress and map.
    EXPECT_EQ(entries, 2);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_TRACE,
                                 "savesystem::win32::WorldSaveData::writeData: writing data for "
                                 "filename " +
                                     root.world(1, "progress") + "\n"));

    // An image that is not valid writes nothing.
    world->progress.valid = false;
    // With the image marked not valid, in-memory streaming fails, so writeProgress returns -1 and
    // logs that failure.
    EXPECT_EQ(world->writeProgress(), -1);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "failed in-memory streaming"));
}

TEST(SaveData, AWriteBufferThatCannotBeHadIsTwelve)
{
    SaveRoot root;
    PlinthTest::PrintCapture capture;
    CommonSaveData common;
    common.preferences.reset();
    ASSERT_EQ(common.setUpFolder(true), 0);
    // The filter refuses only allocations of exactly 80 bytes; here that refusal makes
    // writePreferences return 12, print its failure line and leave no preferences file.
    Plinth::SetAllocationFilter([](size_t size, size_t) { return size != 80; });
    const int32_t result = common.writePreferences();
    Plinth::SetAllocationFilter(nullptr);
    EXPECT_EQ(result, 12);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR,
                                 "savesystem::win32::CommonSaveData::writeData: failed.\n"));
    EXPECT_FALSE(savetest::exists(root.common("preferences")));
}

}  // namespace
