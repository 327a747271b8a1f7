// Saves that fail or are cut short: each failure shows its cause, and whatever
// step a save stops at, its files stay from one save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OS/PlinthFileSystem.h"
#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_file_set.h"
#include "src/savesystem/savesystem_messages.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "support/PrintCapture.h"
#include "support/ScopedUmask.h"
#include "support/TimeLimit.h"

namespace
{

namespace fs = std::filesystem;
using namespace savesystem::win32;
using Plinth::PFileStep;
using savetest::MessageRecorder;
using savetest::SaveRoot;

constexpr const char* kUnknownIo = "An unknown I/O error occurred.";
constexpr const char* kNoSpace = "There is insufficient free space available for the save data.";
constexpr const char* kNotPermitted =
    "Access to the save data was not permitted by the operating system.";

// One injected failure: the first step of this kind whose path holds the
// text fails with the error.
struct Fault
{
    PFileStep step;
    const char* pathPart;
    int error;
};
Fault g_fault;

class InjectedFault
{
public:
    explicit InjectedFault(const Fault& fault)
    {
        g_fault = fault;
        Plinth::SetFileFaultHook(
            [](PFileStep step, const char* path)
            {
                const bool hit = step == g_fault.step && std::strstr(path, g_fault.pathPart);
                return hit ? g_fault.error : 0;
            });
    }
    ~InjectedFault() { Plinth::SetFileFaultHook(nullptr); }
};

// The operation's images filled for one save; every file differs from one
// seed to the next.
struct FullSave
{
    explicit FullSave(uint32_t seed)
    {
        savetest::fillCommon(*common, seed);
        savetest::fillWorld(*world);
        world->progress.progress.playTime = seed;
        world->tileMap.tiles[0] = static_cast<uint8_t>(seed);
    }
    int32_t perform(int32_t number) { return performWriteFull(number, *world, *common); }

    std::unique_ptr<CommonSaveData> common = std::make_unique<CommonSaveData>();
    std::unique_ptr<WorldSaveData> world = std::make_unique<WorldSaveData>();
};

// A full disk, a refused access and a read-only file system each show their
// own text under the caption of the folder that failed; any other failure is
// the unknown one.
TEST(SaveFailures, ShowTheirCause)
{
    const struct
    {
        const char* name;
        Fault fault;
        int32_t result;
        const char* caption;
        const char* text;
    } cases[] = {
        {"disk full while writing",
         {PFileStep::WriteFile, "/map", ENOSPC},
         kSaveNoFreeSpace,
         "Save World Save Data",
         kNoSpace},
        {"quota full while syncing",
         {PFileStep::SyncFile, "/normal_characters", EDQUOT},
         kSaveNoFreeSpace,
         "Save Common Save Data",
         kNoSpace},
        {"read-only file system",
         {PFileStep::CreateFile, "/preferences", EROFS},
         kSaveAccessDenied,
         "Save Common Save Data",
         kNotPermitted},
        {"common folder refused",
         {PFileStep::MakeFolder, "/common", EACCES},
         kSaveAccessDenied,
         "Save Common Save Data",
         kNotPermitted},
        {"world folder refused",
         {PFileStep::MakeFolder, "/world03", EPERM},
         kSaveAccessDenied,
         "Save World Save Data",
         kNotPermitted},
        {"move refused",
         {PFileStep::MovePath, "/progress", EPERM},
         kSaveAccessDenied,
         "Save World Save Data",
         kNotPermitted},
        {"input or output error",
         {PFileStep::CloseFile, "/map", EIO},
         kSaveIoError,
         "Save World Save Data",
         kUnknownIo},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        SaveRoot root;
        MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        FullSave save(1);
        {
            InjectedFault fault(test.fault);
            EXPECT_EQ(save.perform(3), test.result);
        }
        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, test.caption);
        EXPECT_EQ(boxes[0].text, test.text);
    }
}

// ---------------------------------------------------------------------------
// One save's files change together

constexpr int32_t kWorld = 3;
const char* const kFiles[] = {"common/normal_characters", "common/hardcore_characters",
                              "common/preferences", "world03/progress", "world03/map"};

using Generation = std::vector<savetest::Bytes>;

Generation filesOf(const SaveRoot& root)
{
    Generation files;
    for (const char* file : kFiles)
    {
        files.push_back(savetest::exists(root.root() + "/" + file)
                            ? savetest::readFile(root.root() + "/" + file)
                            : savetest::Bytes{});
    }
    return files;
}

Generation expectedFiles(const FullSave& save)
{
    return {savetest::writeImage(save.common->normalCharacters),
            savetest::writeImage(save.common->hardcoreCharacters),
            savetest::writeImage(save.common->preferences),
            savetest::writeImage(save.world->progress), savetest::writeImage(save.world->tileMap)};
}

// Every entry under the root that is not a save file: temporary files and
// journals.
std::vector<std::string> strayEntries(const SaveRoot& root)
{
    const std::set<std::string> expected = {"common",  "world03", kFiles[0], kFiles[1],
                                            kFiles[2], kFiles[3], kFiles[4]};
    std::vector<std::string> stray;
    for (const auto& entry : fs::recursive_directory_iterator(root.root()))
    {
        const std::string name = fs::relative(entry.path(), root.root()).string();
        if (expected.count(name) == 0)
        {
            stray.push_back(name);
        }
    }
    return stray;
}

// Save files hold one user's games: every file a save writes (its files, the
// temporary ones and the journal that a save cut short after its commit point
// leaves) is its owner's alone, whatever the umask would allow.
TEST(AtomicSaves, SaveFilesAreTheirOwnersAloneWhateverTheUmask)
{
    for (const mode_t umask : {mode_t(022), mode_t(002), mode_t(000)})
    {
        for (const bool cutShort : {false, true})
        {
            char trace[32];
            std::snprintf(trace, sizeof(trace), "umask %03o%s", unsigned(umask),
                          cutShort ? ", cut short" : "");
            SCOPED_TRACE(trace);
            SaveRoot root;
            MessageRecorder recorder;
            PlinthTest::PrintCapture capture;
            FullSave save(1);
            {
                PlinthTest::ScopedUmask mask(umask);
                std::optional<InjectedFault> fault;
                if (cutShort)
                {
                    fault.emplace(Fault{PFileStep::MovePath, "/map.new-", EIO});
                }
                EXPECT_EQ(save.perform(kWorld), cutShort ? kSaveIoError : 0);
            }
            EXPECT_EQ(savetest::exists(root.root() + "/" + kJournalFileName), cutShort);
            int files = 0;
            for (const auto& entry : fs::recursive_directory_iterator(root.root()))
            {
                struct stat info;
                if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                {
                    ++files;
                    EXPECT_EQ(info.st_mode & 07777, 0600u) << entry.path();
                }
            }
            EXPECT_GE(files, int(std::size(kFiles)));
        }
    }
}

// The steps of file work so far, and the one at which the test stops the
// save (-1: none).
std::atomic<int> g_stepCount{0};
std::atomic<int> g_stopAt{-1};
std::atomic<int> g_stopError{0};

int countAndStop(PFileStep, const char*)
{
    const int step = g_stepCount++;
    if (step != g_stopAt.load())
    {
        return 0;
    }
    if (g_stopError.load() == 0)
    {
        // The process dies here, as at a kill (what it wrote and did not
        // sync stays with the system).
        raise(SIGKILL);
    }
    return g_stopError.load();
}

class StepCounter
{
public:
    StepCounter(int stopAt, int error)
    {
        g_stepCount = 0;
        g_stopAt = stopAt;
        g_stopError = error;
        Plinth::SetFileFaultHook(countAndStop);
    }
    ~StepCounter() { Plinth::SetFileFaultHook(nullptr); }
};

// Runs work in a child process that is killed before file step stopAt: true
// when it died there, false when it ran to its end first, work giving 0
// (anything else is a failure). What it wrote and did not sync stays with
// the system, as it would not at a power cut.
bool killedBeforeStep(int stopAt, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child == 0)
    {
        StepCounter counter(stopAt, 0);
        _exit(work());
    }
    if (child < 0)
    {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return false;
    }
    int status = 0;
    PlinthTest::RunWithTimeLimit([&] { waitpid(child, &status, 0); });
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return killed;
}

// What a save stopped at one step leaves once the save system has started
// again: the old files or the new ones, all five alike, and nothing else.
struct Outcome
{
    bool reachedStep = false;
    bool isOld = false;
    bool isNew = false;
};

Outcome checkAfterRestart(const SaveRoot& root, const Generation& old, const Generation& next)
{
    EXPECT_EQ(registerSaveSystem().initialize(), Plinth::PE_NO_ERROR);
    const Generation files = filesOf(root);
    Outcome outcome;
    outcome.isOld = files == old;
    outcome.isNew = files == next;
    EXPECT_TRUE(outcome.isOld || outcome.isNew) << "files from two saves";
    EXPECT_EQ(strayEntries(root), std::vector<std::string>{});
    return outcome;
}

// The saving process is killed before each step of a full save in turn.
TEST(AtomicSaves, AKillAtAnyStepLeavesEveryFileFromOneSave)
{
    bool sawOld = false;
    bool sawNew = false;
    for (int stopAt = 0;; ++stopAt)
    {
        SCOPED_TRACE("killed before step " + std::to_string(stopAt));
        SaveRoot root;
        MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        FullSave first(1);
        ASSERT_EQ(first.perform(kWorld), 0);
        const Generation old = filesOf(root);
        FullSave second(2);
        const Generation next = expectedFiles(second);
        ASSERT_EQ(old, expectedFiles(first));

        const bool killed = killedBeforeStep(stopAt,
                                             [&]
                                             {
                                                 second.perform(kWorld);
                                                 return 0;
                                             });
        ASSERT_FALSE(HasFailure());

        const Outcome outcome = checkAfterRestart(root, old, next);
        sawOld = sawOld || outcome.isOld;
        sawNew = sawNew || outcome.isNew;
        if (!killed)
        {
            // The save ran to its end before the step was reached.
            EXPECT_TRUE(outcome.isNew);
            break;
        }
        ASSERT_LT(stopAt, 100) << "a full save never ends";
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

// A new world's first save, beside a stored world, is killed before each step
// in turn. Once the system has started again, a new world killed before its
// commit point is no world: no folder of it is left, the stored world is the
// newest and reads whole, and the next new world takes its number. One killed
// after it is whole and the newest. Nothing is called corrupt.
TEST(AtomicSaves, AKillAtAnyStepOfANewWorldLeavesItWholeOrNoFolder)
{
    bool sawFolderRemoved = false;
    bool sawWhole = false;
    for (int stopAt = 0;; ++stopAt)
    {
        SCOPED_TRACE("killed before step " + std::to_string(stopAt));
        SaveRoot root;
        MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        FullSave stored(1);
        ASSERT_EQ(stored.perform(0), kSaveSuccess);
        // Older than anything the new world writes, whatever the clock's grain.
        fs::last_write_time(root.world(0),
                            fs::last_write_time(root.world(0)) - std::chrono::hours(1));
        FullSave created(2);

        const bool killed =
            killedBeforeStep(stopAt,
                             [&]
                             {
                                 int32_t number = kNoWorldNumber;
                                 const int32_t result = performCreateWorld(*created.world, number);
                                 return result == kSaveSuccess && number == 1 ? 0 : 1;
                             });
        ASSERT_FALSE(HasFailure());
        // Past the commit point the journal stays until the save is finished.
        const bool committed = !killed || savetest::exists(root.root() + "/" + kJournalFileName);
        // A folder of a world not committed, which the start-up has to remove.
        sawFolderRemoved = sawFolderRemoved || (!committed && savetest::exists(root.world(1)));
        sawWhole = sawWhole || committed;

        ASSERT_EQ(registerSaveSystem().initialize(), Plinth::PE_NO_ERROR);
        EXPECT_EQ(savetest::exists(root.world(1)), committed);
        uint32_t count = 0;
        int32_t numbers[kWorldSlotCount];
        ASSERT_EQ(performListWorlds(count, numbers), kSaveSuccess);
        const std::vector<int32_t> listed(numbers, numbers + count);
        const std::vector<int32_t> newestFirst =
            committed ? std::vector<int32_t>{1, 0} : std::vector<int32_t>{0};
        ASSERT_EQ(listed, newestFirst);
        // "Continue" reads the newest.
        const FullSave& newest = committed ? created : stored;
        auto read = std::make_unique<WorldSaveData>();
        EXPECT_EQ(performReadWorld(listed[0], *read), kSaveSuccess);
        EXPECT_EQ(savetest::writeImage(read->progress),
                  savetest::writeImage(newest.world->progress));
        EXPECT_EQ(savetest::writeImage(read->tileMap), savetest::writeImage(newest.world->tileMap));
        EXPECT_EQ(recorder.boxes().size(), 0u);

        FullSave next(3);
        int32_t number = kNoWorldNumber;
        EXPECT_EQ(performCreateWorld(*next.world, number), kSaveSuccess);
        EXPECT_EQ(number, committed ? 2 : 1);

        if (!killed)
        {
            break;
        }
        ASSERT_LT(stopAt, 100) << "a new world's save never ends";
    }
    EXPECT_TRUE(sawFolderRemoved);
    EXPECT_TRUE(sawWhole);
}

// Each step of a full save fails in turn: the save reports the failure, and
// once the system has started again the files are from one save.
TEST(AtomicSaves, AFailureAtAnyStepLeavesEveryFileFromOneSave)
{
    for (int stopAt = 0;; ++stopAt)
    {
        SCOPED_TRACE("failed at step " + std::to_string(stopAt));
        SaveRoot root;
        MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        FullSave first(1);
        ASSERT_EQ(first.perform(kWorld), 0);
        const Generation old = filesOf(root);
        FullSave second(2);
        int32_t result;
        bool reached;
        {
            StepCounter counter(stopAt, EIO);
            result = second.perform(kWorld);
            reached = g_stepCount.load() > stopAt;
        }
        if (result != 0)
        {
            EXPECT_EQ(result, kSaveIoError);
            EXPECT_EQ(recorder.boxes().size(), 1u);
        }
        if (result != 0 && !savetest::exists(root.root() + "/" + kJournalFileName))
        {
            // Failed before the commit point: nothing of it is left.
            EXPECT_EQ(filesOf(root), old);
            EXPECT_EQ(strayEntries(root), std::vector<std::string>{});
        }
        const Outcome outcome = checkAfterRestart(root, old, expectedFiles(second));
        if (result == 0)
        {
            EXPECT_TRUE(outcome.isNew);
        }
        if (!reached)
        {
            break;
        }
        ASSERT_LT(stopAt, 100) << "a full save never ends";
    }
}

// A journal is outside input: one that names anything but the save system's
// own temporary files moves nothing and is removed.
TEST(AtomicSaves, AJournalNamingOtherFilesIsRefused)
{
    const char* const journals[] = {
        "orevault save journal\ncommon/../../victim.new-AAAAAA\nend\n",
        "orevault save journal\nworld03/normal_characters.new-AAAAAA\nend\n",
        "orevault save journal\nworld99/map.new-AAAAAA\nend\n",
        "orevault save journal\n/etc/passwd.new-AAAAAA\nend\n",
        "orevault save journal\ncommon/preferences.new-AAAAAA\n",
        "another file\ncommon/preferences.new-AAAAAA\nend\n",
    };
    for (const char* text : journals)
    {
        SCOPED_TRACE(text);
        SaveRoot root;
        PlinthTest::PrintCapture capture;
        savetest::writeCommonFiles(root, 1);
        const savetest::Bytes preferences = savetest::readFile(root.common("preferences"));
        savetest::writeFile(root.common("preferences.new-AAAAAA"), savetest::Bytes{1, 2, 3});
        savetest::writeFile(root.folder().file("victim.new-AAAAAA"), savetest::Bytes{4});
        const std::string journal = root.root() + "/" + kJournalFileName;
        savetest::writeFile(journal, savetest::Bytes(text, text + std::strlen(text)));

        EXPECT_EQ(registerSaveSystem().initialize(), Plinth::PE_NO_ERROR);
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "which is not one of ours"));
        EXPECT_FALSE(savetest::exists(journal));
        EXPECT_EQ(savetest::readFile(root.common("preferences")), preferences);
        EXPECT_TRUE(savetest::exists(root.folder().file("victim.new-AAAAAA")));
        EXPECT_FALSE(savetest::exists(root.common("preferences.new-AAAAAA")));
    }
}

// The syncs a save costs: each new file once, each folder that receives one
// once, and for a save of several files the journal and its folder once more.
std::atomic<int> g_fileSyncs{0};
std::atomic<int> g_folderSyncs{0};

TEST(AtomicSaves, EachFileAndEachFolderIsSyncedOnce)
{
    const struct
    {
        const char* name;
        std::function<int32_t(FullSave&)> save;
        int fileSyncs;
        int folderSyncs;
    } cases[] = {
        {"full save", [](FullSave& save) { return save.perform(kWorld); }, 5 + 1, 2 + 1},
        {"common files", [](FullSave& save) { return performWriteCommon(*save.common); }, 3 + 1,
         1 + 1},
        {"one file",
         [](FullSave& save)
         {
             const int32_t result = save.common->setUpFolder(true);
             return result != 0 ? result : save.common->writePreferences();
         },
         1, 1},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        SaveRoot root;
        PlinthTest::PrintCapture capture;
        FullSave save(1);
        g_fileSyncs = 0;
        g_folderSyncs = 0;
        Plinth::SetFileFaultHook(
            [](PFileStep step, const char*)
            {
                g_fileSyncs += step == PFileStep::SyncFile ? 1 : 0;
                g_folderSyncs += step == PFileStep::SyncFolder ? 1 : 0;
                return 0;
            });
        const int32_t result = test.save(save);
        Plinth::SetFileFaultHook(nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(g_fileSyncs.load(), test.fileSyncs);
        EXPECT_EQ(g_folderSyncs.load(), test.folderSyncs);
    }
}

// A new world whose files fail after the commit point is erased again; the
// journal that named them is finished with nothing to move, and the next save
// goes through.
TEST(AtomicSaves, AnErasedNewWorldDoesNotHoldUpLaterSaves)
{
    SaveRoot root;
    MessageRecorder recorder;
    PlinthTest::PrintCapture capture;
    FullSave save(1);
    int32_t number = -2;
    {
        InjectedFault fault({PFileStep::MovePath, "/map", EIO});
        EXPECT_EQ(performCreateWorld(*save.world, number), kSaveIoError);
    }
    EXPECT_EQ(number, 0);
    EXPECT_FALSE(savetest::exists(root.world(0)));
    EXPECT_EQ(save.perform(kWorld), kSaveSuccess);
    EXPECT_EQ(filesOf(root), expectedFiles(save));
    EXPECT_EQ(strayEntries(root), std::vector<std::string>{});
}

// A save cut short after its commit point that still cannot be finished
// holds up the next save, which changes nothing: its files would otherwise be
// overwritten by the older ones when the journal is finished.
TEST(AtomicSaves, AnUnfinishedSaveIsFinishedBeforeTheNextOne)
{
    SaveRoot root;
    MessageRecorder recorder;
    PlinthTest::PrintCapture capture;
    FullSave first(1);
    ASSERT_EQ(first.perform(kWorld), kSaveSuccess);
    const Generation old = filesOf(root);
    const savetest::Bytes pending = savetest::preferencesFile(7);
    savetest::writeFile(root.common("preferences.new-Pend01"), pending);
    const std::string journal = root.root() + "/" + kJournalFileName;
    const std::string text = "orevault save journal\ncommon/preferences.new-Pend01\nend\n";
    savetest::writeFile(journal, savetest::Bytes(text.begin(), text.end()));

    FullSave second(2);
    {
        InjectedFault fault({PFileStep::MovePath, "/preferences.new-Pend01", EROFS});
        EXPECT_EQ(second.perform(kWorld), kSaveAccessDenied);
    }
    EXPECT_EQ(filesOf(root), old);
    EXPECT_TRUE(savetest::exists(journal));

    // Once it can be, the next operation finishes it.
    EXPECT_EQ(second.perform(kWorld), kSaveSuccess);
    EXPECT_EQ(filesOf(root), expectedFiles(second));
    EXPECT_EQ(strayEntries(root), std::vector<std::string>{});
}

// A save refused or failed before anything of it is in place names the file
// or folder that failed and why, under the caption of that file's folder (the
// general one for the journal, the root and other worlds), and changes no
// file. A save cut short that cannot be finished keeps holding up later
// saves, which say so.
TEST(SaveFailures, NameTheFileOrFolderThatFailed)
{
    const std::string pending = "orevault save journal\n";
    const struct
    {
        const char* name;
        const char* journal;  // the journal of an unfinished save; null: none
        std::function<void(const SaveRoot&)> setUp;
        Fault fault;
        int32_t result;
        const char* message;  // "{root}" stands for the save root
        const char* caption;
    } cases[] = {
        // A save cut short after its commit point, still unfinished.
        {"its file is a folder",
         "world00/map.new-Pend01",
         [](const SaveRoot& root) { fs::create_directories(root.world(0, "map")); },
         {},
         kSaveIoError,
         "a save cut short could not be finished: {root}/world00/map is a folder (it was "
         "saving world00)",
         "Save Data"},
        {"its file cannot be replaced",
         "world03/map.new-Pend01",
         nullptr,
         {PFileStep::MovePath, "/map.new-Pend01", EPERM},
         kSaveAccessDenied,
         "a save cut short could not be finished: {root}/world03/map: Operation not permitted",
         "Save World Save Data"},
        {"its folder cannot be synced",
         "common/preferences.new-Pend01",
         nullptr,
         {PFileStep::SyncFolder, "/common", EIO},
         kSaveIoError,
         "a save cut short could not be finished: {root}/common: Input/output error (it was "
         "saving common)",
         "Save Common Save Data"},
        // Something else in the journal's place.
        {"the journal is a folder",
         nullptr,
         [](const SaveRoot& root) { fs::create_directory(root.root() + "/journal"); },
         {},
         kSaveIoError,
         "no save can be made while {root}/journal is a folder",
         "Save Data"},
        {"the journal cannot be read",
         nullptr,
         [](const SaveRoot& root)
         { fs::create_symlink(root.root() + "/journal", root.root() + "/journal"); },
         {},
         kSaveIoError,
         "a save cut short could not be finished: {root}/journal: Too many levels of symbolic "
         "links",
         "Save Data"},
        // This save, before its commit point.
        {"the journal cannot be written",
         nullptr,
         nullptr,
         {PFileStep::WriteFile, "/journal.new-", ENOSPC},
         kSaveNoFreeSpace,
         "nothing was saved: the save's journal could not be put in place: {root}/journal: No "
         "space left on device",
         "Save Data"},
        {"the journal cannot be moved into place",
         nullptr,
         nullptr,
         {PFileStep::MovePath, "/journal.new-", EIO},
         kSaveIoError,
         "the save's journal could not be put in place: {root}/journal: Input/output error",
         "Save Data"},
        {"the root cannot be synced",
         nullptr,
         nullptr,
         {PFileStep::SyncFolder, "/savedata", EIO},
         kSaveIoError,
         "the save's journal could not be put in place: {root}: Input/output error",
         "Save Data"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        SaveRoot root;
        MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        FullSave first(1);
        ASSERT_EQ(first.perform(kWorld), kSaveSuccess);
        const Generation old = filesOf(root);
        if (test.journal != nullptr)
        {
            // Its file holds what its target holds, so that whatever it moves
            // the files stay those of the first save.
            fs::create_directories(root.world(0));
            const std::string file = root.root() + "/" + test.journal;
            const std::string target = file.substr(0, file.find(".new-"));
            savetest::writeFile(file, savetest::exists(target) ? savetest::readFile(target)
                                                               : savetest::Bytes{1, 2, 3});
            const std::string text = pending + test.journal + "\nend\n";
            savetest::writeFile(root.root() + "/" + kJournalFileName,
                                savetest::Bytes(text.begin(), text.end()));
        }
        if (test.setUp)
        {
            test.setUp(root);
        }

        FullSave second(2);
        {
            std::optional<InjectedFault> fault;
            if (test.fault.pathPart != nullptr)
            {
                fault.emplace(test.fault);
            }
            EXPECT_EQ(second.perform(kWorld), test.result);
        }
        std::string message = test.message;
        message.replace(message.find("{root}"), 6, root.root());
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, message)) << capture.all();
        EXPECT_FALSE(capture.contains(Plinth::PRINT_ERROR, root.common("normal_characters") + "."))
            << capture.all();
        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, test.caption);
        EXPECT_EQ(filesOf(root), old);
    }
}

}  // namespace
