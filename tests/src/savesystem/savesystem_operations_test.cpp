/*
 * Drives each asynchronous save operation end to end and checks what it reports, the message boxes
 * it shows and the files it leaves. Every operation is wrapped so that its onCompleted stores the
 * outcome and then posts the operation to a TestOwner's CompletionQueue, which only the test's
 * thread drains; waitFor then demands exactly one posting. A table of Scenario rows, each run as
 * its own parameterised test, prepares a SaveRoot, runs one or more operations through runs, and
 * compares the boxes and files afterwards. Separate tests cover interrupted writes, message
 * buttons and text cutting, worker thread names, failed thread starts, concurrent saves and the
 * queue itself.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_completion_queue.h"
#include "src/savesystem/savesystem_messages.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "support/FileSizeLimit.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

namespace fs = std::filesystem;
using namespace savesystem::win32;
using savetest::Bytes;
using savetest::fillCommon;
using savetest::fillWorld;
using savetest::MessageRecorder;
using savetest::preferencesFile;
using savetest::rosterFile;
using savetest::SaveRoot;
using savetest::writeCommonFiles;
using savetest::writeWorldFiles;

// ---------------------------------------------------------------------------
// An owner of operations, as the title and the game movie's state are: each
// finished operation is posted to its queue, which the test's thread runs.

class TestOwner;

// Every test operation also inherits this, so any completion can be posted and counted whatever
// operation it belongs to. postCount is atomic because posting happens on worker threads while the
// test's thread reads it. postingThread lets a test tell a worker's post from one made on the
// test's own thread.
class TestCompletion : public CompletionLink
{
public:
    virtual ~TestCompletion() = default;
    std::atomic<int> postCount{0};
    std::thread::id postingThread;
};

// Stands for the owner of operations. Its queue is initialised for the owner's whole lifetime and
// terminated when the owner goes, so every wait on a completion must happen while the owner still
// lives.
class TestOwner
{
public:
    TestOwner() { queue.initialize(); }
    ~TestOwner() { queue.terminate(); }

    // Records the posting thread and bumps the count before the entry enters the queue, so both
    // are already set by the time the test's thread runs the entry.
    void post(TestCompletion* completion)
    {
        completion->postingThread = std::this_thread::get_id();
        ++completion->postCount;
        queue.post(completion);
    }

    // Runs the queue until completion has come through it, then a little
    // longer, so that a second posting would be seen.
    void waitFor(TestCompletion* completion)
    {
        // The time limit turns a completion that never arrives into a failed test rather than a
        // hung one.
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                bool seen = false;
                while (!seen)
                {
                    // runAll may hand over other entries as well. seen stays true once the awaited
                    // entry has gone by, and the loop sleeps 1 ms between passes rather than
                    // spinning.
                    queue.runAll([&](TestCompletion* entry)
                                 { seen = seen || entry == completion; });
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        // The count rises at posting, not at running, so any second post made by now shows up as 2
        // even if it has not been run yet.
        EXPECT_EQ(completion->postCount.load(), 1);
    }

    CompletionQueue<TestCompletion> queue;
};

// Each operation of the save system with an onCompleted that keeps its
// arguments and posts.
template <typename Operation>
class Owned : public Operation, public TestCompletion
{
public:
    explicit Owned(TestOwner& owner) : m_owner(owner) {}

protected:
    // Every onCompleted below sets its fields first and calls this last, so the values are in
    // place before the owner's thread can run the entry.
    void complete() { m_owner.post(this); }

private:
    // The owner must outlive the operation, since posting goes through this reference.
    TestOwner& m_owner;
};

// Each test operation keeps the arguments of its onCompleted in public fields for the checks. The
// comma expressions run left to right, so the fields are assigned before complete() posts.
struct TestErase final : Owned<EraseWorldSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok) override { success = ok, complete(); }
    bool success = false;
};

struct TestList final : Owned<ListWorldSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok) override { success = ok, complete(); }
    bool success = false;
};

struct TestCanCreate final : Owned<CheckCanCreateWorldSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok, bool can) override { success = ok, canCreate = can, complete(); }
    bool success = false;
    bool canCreate = false;
};

struct TestCanLoad final : Owned<CheckCanLoadWorldSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok, bool can) override { success = ok, canLoad = can, complete(); }
    bool success = false;
    bool canLoad = false;
};

struct TestCreate final : Owned<CreateWorldSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok, int32_t number) override
    {
        success = ok, worldNumber = number, complete();
    }
    bool success = false;
    // -2 is neither a slot number nor the -1 that a failed create reports, so it shows whether
    // onCompleted ever set the field.
    int32_t worldNumber = -2;
};

struct TestInitializeCommon final : Owned<InitializeCommonSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok, int32_t zero) override { success = ok, second = zero, complete(); }
    bool success = false;
    // -1 marks that no completion came; a successful initialise reports 0 here.
    int32_t second = -1;
};

struct TestReadWorld final : Owned<ReadWorldSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok) override { success = ok, complete(); }
    bool success = false;
};

struct TestSummary final : Owned<ReadWorldSummary>
{
    using Owned::Owned;
    void onCompleted(bool ok) override { success = ok, complete(); }
    bool success = false;
};

struct TestMessage final : Owned<ShowSaveSystemMessage>
{
    using Owned::Owned;
    void onCompleted(int32_t button) override { answer = button, complete(); }
    // -1 is none of the answers 0 to 3 that the message operation reports, so an untouched value
    // stands out.
    int32_t answer = -1;
};

struct TestWriteCommon final : Owned<WriteCommonSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok) override { success = ok, complete(); }
    bool success = false;
};

struct TestWriteFull final : Owned<WriteFullSaveData>
{
    using Owned::Owned;
    void onCompleted(bool ok) override { success = ok, complete(); }
    bool success = false;
};

// ---------------------------------------------------------------------------
// Fixtures

using PlinthTest::FileSizeLimit;

// One message box the recorder should have seen, compared by caption and by text.
struct ExpectedBox
{
    const char* caption;
    const char* text;
};

// Asserts the count first, so a missing or extra box stops the check before either list is indexed
// past its end. Every box from a failing save operation must be a plain OK box with the
// exclamation icon.
void expectBoxes(const MessageRecorder& recorder, const std::vector<ExpectedBox>& expected)
{
    const auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), expected.size());
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        EXPECT_EQ(boxes[i].caption, expected[i].caption);
        EXPECT_EQ(boxes[i].text, expected[i].text);
        EXPECT_EQ(boxes[i].flags, kMessageBoxOk | kMessageBoxIconExclamation);
    }
}

size_t entriesIn(const std::string& folder)
{
    // Counts only the direct entries of folder. std::filesystem throws on a missing folder, so a
    // call on one fails the test.
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// ---------------------------------------------------------------------------
// The scenario table: each row sets up the save root, runs one operation to
// its completion and checks the outcome, the boxes shown and the files.

struct Scenario
{
    // Also turned into the test's name by the instantiation below.
    const char* name;
    // Writes the files the scenario starts from; an empty lambda means an empty save root.
    std::function<void(SaveRoot&)> setUp;
    // Starts the operation, waits for it and checks what it reports.
    std::function<void(TestOwner&)> run;
    // Boxes expected in the order shown. Empty means no box at all, since expectBoxes also
    // compares the count.
    std::vector<ExpectedBox> boxes;
    // May be nullptr when only the outcome matters; the test then skips the file checks.
    std::function<void(const SaveRoot&)> checkFiles;
    // Files larger than this cannot be written while the operation runs; 0
    // for no limit.
    rlim_t fileSizeLimit = 0;
};

// Box texts the save system shows on failure; they are compared exactly.
constexpr const char* kUnknownIo = "An unknown I/O error occurred.";
constexpr const char* kCorrupt = "The save data is corrupt.";
constexpr const char* kNotFound = "The save data could not be found.";

// Builds the run step for one operation type. start fills the operation's inputs and returns the
// status of startThread, and check looks at the fields onCompleted stored. start and check are
// copied into the lambda, because the table keeps it long after this call returns.
template <typename Operation, typename Start, typename Check>
std::function<void(TestOwner&)> runs(Start start, Check check)
{
    return [start, check](TestOwner& owner)
    {
        // The operation lives until this lambda returns, after waitFor has seen its one posting,
        // so the queue never holds a freed entry.
        auto operation = std::make_unique<Operation>(owner);
        EXPECT_EQ(start(*operation), Plinth::PE_NO_ERROR);
        EXPECT_TRUE(operation->isStarted());
        owner.waitFor(operation.get());
        // The completion must come from the worker; only a failed thread start posts on the
        // starting thread.
        EXPECT_NE(operation->postingThread, std::this_thread::get_id());
        check(*operation);
    };
}

// The common files of sample 7, with the normal roster a link, which is
// there but is not opened.
void writeCommonFilesWithAnUnopenableRoster(SaveRoot& root)
{
    writeCommonFiles(root, 7);
    fs::remove(root.common("normal_characters"));
    // The link points at its own name in the same folder. It exists, so it is not a missing file,
    // yet every open of it fails.
    fs::create_symlink("normal_characters", root.common("normal_characters"));
}

// Initialises the common data over the creator's sample 1.
void initializeCommon(TestOwner& owner, bool succeeds)
{
    // The built step is called at once on the given owner, so a scenario can chain several
    // operations, and their boxes add up in order.
    runs<TestInitializeCommon>(
        [](TestInitializeCommon& op) { return fillCommon(op.common, 1), op.startThread(); },
        [succeeds](TestInitializeCommon& op) { EXPECT_EQ(op.success, succeeds); })(owner);
}

// A full save of world 4 with the common data of sample 2.
void writeFullSave(TestOwner& owner, bool succeeds)
{
    // Saves into slot 4; succeeds says whether the outcome must be a success.
    runs<TestWriteFull>(
        [](TestWriteFull& op)
        {
            fillCommon(op.common, 2);
            fillWorld(op.world);
            return op.startThread(4);
        },
        [succeeds](TestWriteFull& op) { EXPECT_EQ(op.success, succeeds); })(owner);
}

const std::vector<Scenario>& scenarios()
{
    // Built once on first use. The parameter of each test is an index into this table, so the
    // instantiation and the runs see the same rows in the same order.
    static const std::vector<Scenario> table = {
        // Initialize common data
        {"initialize common without a common folder", [](SaveRoot&) {},
         runs<TestInitializeCommon>(
             [](TestInitializeCommon& op) { return fillCommon(op.common, 1), op.startThread(); },
             [](TestInitializeCommon& op)
             {
                 // With no common folder the initialise still succeeds and reports 0, and the
                 // creator's sample 1 is then written out as all three files.
                 EXPECT_TRUE(op.success);
                 EXPECT_EQ(op.second, 0);
             }),
         {},
         [](const SaveRoot& root)
         {
             EXPECT_EQ(savetest::readFile(root.common("normal_characters")), rosterFile(1));
             // Across the checks, sample n's hardcore roster is rosterFile(100 + n), so this is
             // 101 for sample 1.
             EXPECT_EQ(savetest::readFile(root.common("hardcore_characters")), rosterFile(101));
             EXPECT_EQ(savetest::readFile(root.common("preferences")), preferencesFile(1));
         }},
        // The corrupt roster is replaced by the creator's; the files that read
        // are written back as they were.
        {"initialize common with a corrupt hardcore roster",
         [](SaveRoot& root)
         {
             writeCommonFiles(root, 7);
             // 3616 bytes is the size of a whole roster file, as the concurrent test checks. The
             // file is filled with bytes that fail to read as a roster.
             savetest::writeFile(root.common("hardcore_characters"), Bytes(3616, 0x55));
         },
         runs<TestInitializeCommon>(
             [](TestInitializeCommon& op) { return fillCommon(op.common, 1), op.startThread(); },
             [](TestInitializeCommon& op)
             {
                 EXPECT_TRUE(op.success);
                 // The normal roster and the preferences come from sample 7's files, not from the
                 // creator's sample 1 that filled the data first.
                 EXPECT_TRUE(savetest::sameCharacter(op.common.normalCharacters.characters[0],
                                                     savetest::sampleCharacter(7)));
                 EXPECT_EQ(op.common.preferences.preferences.masterVolume, 7u);
             }),
         {{"Load Common Save Data", kCorrupt}},
         [](const SaveRoot& root)
         {
             EXPECT_EQ(savetest::readFile(root.common("normal_characters")), rosterFile(7));
             // Only the corrupt file is replaced, by the creator's sample 1 hardcore roster. The
             // two files that read are written back unchanged.
             EXPECT_EQ(savetest::readFile(root.common("hardcore_characters")), rosterFile(101));
             EXPECT_EQ(savetest::readFile(root.common("preferences")), preferencesFile(7));
         }},
        {"initialize common with only the preferences missing",
         [](SaveRoot& root)
         {
             writeCommonFiles(root, 7);
             fs::remove(root.common("preferences"));
         },
         runs<TestInitializeCommon>(
             [](TestInitializeCommon& op) { return fillCommon(op.common, 1), op.startThread(); },
             [](TestInitializeCommon& op)
             {
                 // A missing preferences file is not reported. The creator's volume of 1 stays in
                 // memory, the hardcore roster still reads sample 7's file (107), and no
                 // preferences file is written.
                 EXPECT_TRUE(op.success);
                 EXPECT_TRUE(savetest::sameCharacter(op.common.hardcoreCharacters.characters[0],
                                                     savetest::sampleCharacter(107)));
                 EXPECT_EQ(op.common.preferences.preferences.masterVolume, 1u);
             }),
         {},
         [](const SaveRoot& root) { EXPECT_FALSE(savetest::exists(root.common("preferences"))); }},
        // A roster that is there but cannot be opened is not taken as missing,
        // and nothing is written over the common files.
        {"initialize common with a roster that cannot be opened",
         writeCommonFilesWithAnUnopenableRoster,
         runs<TestInitializeCommon>(
             [](TestInitializeCommon& op) { return fillCommon(op.common, 1), op.startThread(); },
             [](TestInitializeCommon& op) { EXPECT_FALSE(op.success); }),
         {{"Load Common Save Data", kUnknownIo}},
         [](const SaveRoot& root)
         {
             // The link is left in place and the hardcore roster keeps sample 7's content, so
             // nothing was written.
             EXPECT_TRUE(fs::is_symlink(root.common("normal_characters")));
             EXPECT_EQ(savetest::readFile(root.common("hardcore_characters")), rosterFile(107));
         }},

        // After rosters that could not be read, the rosters in memory are not
        // the player's: a later save writes nothing over the common files it
        // never read, and says so.
        {"write a full save after a roster could not be read",
         writeCommonFilesWithAnUnopenableRoster,
         [](TestOwner& owner)
         {
             // After the failed initialise, both the full save and the common write must fail.
             // Each adds its own Save Common box after the one Load box.
             initializeCommon(owner, false);
             writeFullSave(owner, false);
             runs<TestWriteCommon>(
                 [](TestWriteCommon& op) { return fillCommon(op.common, 3), op.startThread(); },
                 [](TestWriteCommon& op) { EXPECT_FALSE(op.success); })(owner);
         },
         {{"Load Common Save Data", kUnknownIo},
          {"Save Common Save Data", kUnknownIo},
          {"Save Common Save Data", kUnknownIo}},
         [](const SaveRoot& root)
         {
             EXPECT_TRUE(fs::is_symlink(root.common("normal_characters")));
             EXPECT_EQ(savetest::readFile(root.common("hardcore_characters")), rosterFile(107));
             EXPECT_EQ(savetest::readFile(root.common("preferences")), preferencesFile(7));
             // No world folder is left for slot 4 either.
             EXPECT_FALSE(savetest::exists(root.world(4)));
         }},
        // Once the rosters read, saves write them again.
        {"write a full save after the rosters read again",
         writeCommonFilesWithAnUnopenableRoster,
         [](TestOwner& owner)
         {
             initializeCommon(owner, false);
             // This step has no SaveRoot, so it goes through the save system's own root path.
             // Removing the link leaves the normal roster simply missing, which the next
             // initialise accepts.
             fs::remove(savesystem::win32::getSaveSystem()->getRootPath() +
                        std::string("/common/normal_characters"));
             initializeCommon(owner, true);
             // With the rosters now read, the full save writes the sample 2 rosters (2 and 102)
             // and the world. Only the first Load box is ever shown.
             writeFullSave(owner, true);
         },
         {{"Load Common Save Data", kUnknownIo}},
         [](const SaveRoot& root)
         {
             EXPECT_EQ(savetest::readFile(root.common("normal_characters")), rosterFile(2));
             EXPECT_EQ(savetest::readFile(root.common("hardcore_characters")), rosterFile(102));
             EXPECT_TRUE(savetest::exists(root.world(4, "progress")));
         }},

        // Create world
        {"create the first world", [](SaveRoot&) {},
         runs<TestCreate>([](TestCreate& op) { return fillWorld(op.world), op.startThread(); },
                          [](TestCreate& op)
                          {
                              // An empty root gives slot 0. The progress and map files come out at
                              // 5232 and 114200 bytes.
                              EXPECT_TRUE(op.success);
                              EXPECT_EQ(op.worldNumber, 0);
                          }),
         {},
         [](const SaveRoot& root)
         {
             EXPECT_EQ(savetest::readFile(root.world(0, "progress")).size(), 5232u);
             EXPECT_EQ(savetest::readFile(root.world(0, "map")).size(), 114200u);
         }},
        {"create a world past the gaps",
         [](SaveRoot& root)
         {
             // Slots 0, 1 and 3 are taken, so the lowest free slot, 2, is chosen. Its folder then
             // holds exactly two files, the progress and the map.
             for (int number : {0, 1, 3})
             {
                 writeWorldFiles(root, number);
             }
         },
         runs<TestCreate>([](TestCreate& op) { return fillWorld(op.world), op.startThread(); },
                          [](TestCreate& op)
                          {
                              EXPECT_TRUE(op.success);
                              EXPECT_EQ(op.worldNumber, 2);
                          }),
         {},
         [](const SaveRoot& root) { EXPECT_EQ(entriesIn(root.world(2)), 2u); }},
        {"create a world with all 99 slots used",
         [](SaveRoot& root)
         {
             // Bare folders fill every slot from 0 to kWorldSlotCount - 1. The 99 entries checked
             // afterwards show that no further folder was made.
             for (int number = 0; number < kWorldSlotCount; ++number)
             {
                 fs::create_directory(root.world(number));
             }
         },
         runs<TestCreate>([](TestCreate& op) { return fillWorld(op.world), op.startThread(); },
                          [](TestCreate& op)
                          {
                              // A full table is a failure with world number -1 and, unlike a
                              // failed write, shows no box.
                              EXPECT_FALSE(op.success);
                              EXPECT_EQ(op.worldNumber, -1);
                          }),
         {},
         [](const SaveRoot& root) { EXPECT_EQ(entriesIn(root.root()), 99u); }},
        // The progress fits under the limit and the map does not.
        {"create a world whose map cannot be written", [](SaveRoot&) {},
         runs<TestCreate>(
             [](TestCreate& op) { return fillWorld(op.world), op.startThread(); },
             [](TestCreate& op)
             {
                 // With files capped at 10000 bytes, the 5232-byte progress fits but the
                 // 114200-byte map does not. The reported number stays 0, yet no slot 0 folder is
                 // left behind.
                 EXPECT_FALSE(op.success);
                 EXPECT_EQ(op.worldNumber, 0);
             }),
         {{"Save World Save Data", kUnknownIo}},
         [](const SaveRoot& root) { EXPECT_FALSE(savetest::exists(root.world(0))); },
         10000},

        // Read world and summary
        {"read a world", [](SaveRoot& root) { writeWorldFiles(root, 6); },
         runs<TestReadWorld>([](TestReadWorld& op) { return op.world.reset(), op.startThread(6); },
                             [](TestReadWorld& op)
                             {
                                 // reset clears the world before the read. A full read fills both
                                 // the progress and the tile map and reports slot 6.
                                 EXPECT_TRUE(op.success);
                                 EXPECT_EQ(op.worldNumber, 6);
                                 EXPECT_TRUE(savetest::sameProgress(op.world.progress.progress,
                                                                    savetest::sampleProgress()));
                                 EXPECT_TRUE(op.world.tileMap.valid);
                             }),
         {},
         nullptr},
        {"read a world without progress",
         [](SaveRoot& root)
         {
             writeWorldFiles(root, 6);
             // A world folder without its progress is reported as corrupt, not as missing.
             fs::remove(root.world(6, "progress"));
         },
         runs<TestReadWorld>([](TestReadWorld& op) { return op.world.reset(), op.startThread(6); },
                             [](TestReadWorld& op) { EXPECT_FALSE(op.success); }),
         {{"Load World Save Data", kCorrupt}},
         nullptr},
        {"read a missing world", [](SaveRoot&) {},
         runs<TestReadWorld>([](TestReadWorld& op) { return op.world.reset(), op.startThread(3); },
                             [](TestReadWorld& op) { EXPECT_FALSE(op.success); }),
         {{"Load World Save Data", kNotFound}},
         nullptr},
        {"read world -1", [](SaveRoot& root) { fs::create_directory(root.root() + "/world-1"); },
         runs<TestReadWorld>([](TestReadWorld& op) { return op.world.reset(), op.startThread(-1); },
                             [](TestReadWorld& op) { EXPECT_FALSE(op.success); }),
         {{"Load World Save Data", kNotFound}},
         nullptr},
        {"read the summary of a world",
         [](SaveRoot& root)
         {
             writeWorldFiles(root, 12);
             // Sets the folder's last write time to 1700000000 seconds after the epoch. The
             // summary must report that folder time, in seconds, as lastWriteTime.
             const auto time = fs::file_time_type::clock::from_sys(
                 std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
             fs::last_write_time(root.world(12), time);
         },
         runs<TestSummary>([](TestSummary& op) { return op.world.reset(), op.startThread(12); },
                           [](TestSummary& op)
                           {
                               EXPECT_TRUE(op.success);
                               EXPECT_EQ(op.lastWriteTime, 1700000000);
                               EXPECT_TRUE(savetest::sameProgress(op.world.progress.progress,
                                                                  savetest::sampleProgress()));
                               // A summary reads the progress only, so the tile map stays invalid.
                               EXPECT_FALSE(op.world.tileMap.valid);
                           }),
         {},
         nullptr},
        {"read the summary of a missing world", [](SaveRoot&) {},
         runs<TestSummary>([](TestSummary& op) { return op.world.reset(), op.startThread(12); },
                           [](TestSummary& op) { EXPECT_FALSE(op.success); }),
         {},
         nullptr},
        {"read the summary of a corrupt world",
         [](SaveRoot& root)
         {
             writeWorldFiles(root, 12);
             // A 40-byte progress, far short of the 5232-byte file, fails the summary. A failing
             // summary shows no box, unlike a failing full read.
             savetest::writeFile(root.world(12, "progress"), Bytes(40, 1));
         },
         runs<TestSummary>([](TestSummary& op) { return op.world.reset(), op.startThread(12); },
                           [](TestSummary& op) { EXPECT_FALSE(op.success); }),
         {},
         nullptr},

        // Write common and full saves
        {"write the common data", [](SaveRoot& root) { writeCommonFiles(root, 9); },
         runs<TestWriteCommon>(
             [](TestWriteCommon& op) { return fillCommon(op.common, 3), op.startThread(); },
             [](TestWriteCommon& op) { EXPECT_TRUE(op.success); }),
         {},
         [](const SaveRoot& root)
         {
             EXPECT_EQ(savetest::readFile(root.common("normal_characters")), rosterFile(3));
             EXPECT_EQ(savetest::readFile(root.common("preferences")), preferencesFile(3));
             // The written files match sample 3, and the common folder still holds three entries,
             // so nothing else is left beside them.
             EXPECT_EQ(entriesIn(root.common()), 3u);
         }},
        {"write a full save", [](SaveRoot& root) { writeWorldFiles(root, 4); },
         runs<TestWriteFull>(
             [](TestWriteFull& op)
             {
                 fillCommon(op.common, 2);
                 fillWorld(op.world);
                 // A distinct play time shows that the progress really was rewritten. It is read
                 // back as the 32-bit value at byte 52 of the 5232-byte file.
                 op.world.progress.progress.playTime = 42;
                 return op.startThread(4);
             },
             [](TestWriteFull& op) { EXPECT_TRUE(op.success); }),
         {},
         [](const SaveRoot& root)
         {
             EXPECT_EQ(savetest::readFile(root.common("hardcore_characters")), rosterFile(102));
             const Bytes progress = savetest::readFile(root.world(4, "progress"));
             ASSERT_EQ(progress.size(), 5232u);
             EXPECT_EQ(savetest::loadU32(progress, 48 + 4), 42u);
         }},
        {"write a full save when the common folder cannot be made",
         [](SaveRoot& root) { savetest::writeFile(root.common(), Bytes{1}); },
         runs<TestWriteFull>(
             [](TestWriteFull& op)
             {
                 fillCommon(op.common, 2);
                 fillWorld(op.world);
                 return op.startThread(4);
             },
             [](TestWriteFull& op) { EXPECT_FALSE(op.success); }),
         {{"Save Common Save Data", kUnknownIo}},
         [](const SaveRoot& root)
         {
             // A plain file stands where the common folder should be. The full save fails with a
             // Save Common box, writes no world, and that file remains the root's only entry.
             EXPECT_FALSE(savetest::exists(root.world(4)));
             EXPECT_EQ(entriesIn(root.root()), 1u);
         }},
        {"write a full save of world -1", [](SaveRoot&) {},
         runs<TestWriteFull>(
             [](TestWriteFull& op)
             {
                 fillCommon(op.common, 2);
                 fillWorld(op.world);
                 return op.startThread(-1);
             },
             [](TestWriteFull& op) { EXPECT_FALSE(op.success); }),
         {{"Save World Save Data", kNotFound}},
         [](const SaveRoot& root)
         {
             // Slot -1 is refused with a Save World box saying the data was not found. The common
             // folder exists but stays empty and is the only entry in the root.
             EXPECT_EQ(entriesIn(root.common()), 0u);
             EXPECT_EQ(entriesIn(root.root()), 1u);
         }},

        // Erase, list and the checks
        {"erase a world", [](SaveRoot& root) { writeWorldFiles(root, 8); },
         runs<TestErase>([](TestErase& op) { return op.startThread(8); },
                         [](TestErase& op) { EXPECT_TRUE(op.success); }),
         {},
         [](const SaveRoot& root) { EXPECT_FALSE(savetest::exists(root.world(8))); }},
        {"erase a missing world", [](SaveRoot&) {},
         runs<TestErase>([](TestErase& op) { return op.startThread(8); },
                         [](TestErase& op) { EXPECT_TRUE(op.success); }),
         {},
         nullptr},
        {"erase world 99", [](SaveRoot&) {},
         runs<TestErase>([](TestErase& op) { return op.startThread(99); },
                         [](TestErase& op)
                         {
                             // 99 is one past the last slot, so it is refused with a Not Found
                             // box, and the number is reported back unchanged.
                             EXPECT_FALSE(op.success);
                             EXPECT_EQ(op.worldNumber, 99);
                         }),
         {{"Erase World Save Data", kNotFound}},
         nullptr},
        {"list the worlds",
         [](SaveRoot& root)
         {
             // Folders 5, 2 and 9 get write times of 1005, 1002 and 1009 seconds. A list ordered
             // newest first therefore gives 9, 5, 2, whatever order the folders were made in.
             for (int number : {5, 2, 9})
             {
                 fs::create_directory(root.world(number));
                 const auto time = fs::file_time_type::clock::from_sys(
                     std::chrono::sys_seconds(std::chrono::seconds(1000 + number)));
                 fs::last_write_time(root.world(number), time);
             }
         },
         runs<TestList>([](TestList& op) { return op.startThread(); },
                        [](TestList& op)
                        {
                            EXPECT_TRUE(op.success);
                            ASSERT_EQ(op.count, 3u);
                            EXPECT_EQ(op.worldNumbers[0], 9);
                            EXPECT_EQ(op.worldNumbers[1], 5);
                            EXPECT_EQ(op.worldNumbers[2], 2);
                        }),
         {},
         nullptr},
        {"list without a save root", [](SaveRoot& root) { fs::remove_all(root.root()); },
         runs<TestList>([](TestList& op) { return op.startThread(); },
                        [](TestList& op)
                        {
                            // Without a save root the list fails with a count of 0 and a box
                            // captioned plain Save Data.
                            EXPECT_FALSE(op.success);
                            EXPECT_EQ(op.count, 0u);
                        }),
         {{"Save Data", kUnknownIo}},
         nullptr},
        {"check with no worlds", [](SaveRoot&) {},
         [](TestOwner& owner)
         {
             // With no worlds, a new one can be made and none can be loaded.
             runs<TestCanCreate>([](TestCanCreate& op) { return op.startThread(); },
                                 [](TestCanCreate& op)
                                 {
                                     EXPECT_TRUE(op.success);
                                     EXPECT_TRUE(op.canCreate);
                                 })(owner);
             runs<TestCanLoad>([](TestCanLoad& op) { return op.startThread(); },
                               [](TestCanLoad& op)
                               {
                                   EXPECT_TRUE(op.success);
                                   EXPECT_FALSE(op.canLoad);
                               })(owner);
         },
         {},
         nullptr},
        {"check with all 99 worlds",
         [](SaveRoot& root)
         {
             for (int number = 0; number < kWorldSlotCount; ++number)
             {
                 fs::create_directory(root.world(number));
             }
         },
         [](TestOwner& owner)
         {
             // With every slot taken, nothing more can be created, but there is something to load.
             runs<TestCanCreate>([](TestCanCreate& op) { return op.startThread(); },
                                 [](TestCanCreate& op)
                                 {
                                     EXPECT_TRUE(op.success);
                                     EXPECT_FALSE(op.canCreate);
                                 })(owner);
             runs<TestCanLoad>([](TestCanLoad& op) { return op.startThread(); },
                               [](TestCanLoad& op)
                               {
                                   EXPECT_TRUE(op.success);
                                   EXPECT_TRUE(op.canLoad);
                               })(owner);
         },
         {},
         nullptr},
        {"check without a save root", [](SaveRoot& root) { fs::remove_all(root.root()); },
         runs<TestCanLoad>([](TestCanLoad& op) { return op.startThread(); },
                           [](TestCanLoad& op)
                           {
                               // A missing root is a failure, not a quiet false, and it shows the
                               // same Save Data box as the list.
                               EXPECT_FALSE(op.success);
                               EXPECT_FALSE(op.canLoad);
                           }),
         {{"Save Data", kUnknownIo}},
         nullptr},
    };
    return table;
}

class SaveOperationScenario : public testing::TestWithParam<size_t>
{
};

TEST_P(SaveOperationScenario, CompletesOnceWithItsOutcome)
{
    // Each test takes its row by index from the shared table.
    const Scenario& scenario = scenarios()[GetParam()];
    SaveRoot root;
    scenario.setUp(root);
    MessageRecorder recorder;
    PlinthTest::PrintCapture capture;
    {
        // The owner and the optional size limit live only in this block. The limit, made after the
        // owner, is lifted before the owner's queue terminates, and both are gone before the boxes
        // and files are checked.
        TestOwner owner;
        std::unique_ptr<FileSizeLimit> limit;
        // 0 means no limit, so only the row with a map that cannot be written installs one.
        if (scenario.fileSizeLimit != 0)
        {
            limit = std::make_unique<FileSizeLimit>(scenario.fileSizeLimit);
        }
        scenario.run(owner);
    }
    expectBoxes(recorder, scenario.boxes);
    if (scenario.checkFiles)
    {
        scenario.checkFiles(root);
    }
}

// One test per table row, named after the row.
INSTANTIATE_TEST_SUITE_P(Table, SaveOperationScenario,
                         testing::Range(size_t{0}, scenarios().size()),
                         [](const testing::TestParamInfo<size_t>& info)
                         {
                             std::string name = scenarios()[info.param].name;
                             for (char& c : name)
                             {
                                 // Parameter names may hold only letters, digits and underscores,
                                 // so every other character becomes '_'. For example, "read world
                                 // -1" becomes read_world__1.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------
// Beyond the table

// A write that runs out of room part-way keeps the old file whole.
TEST(SaveOperations, AnInterruptedWriteKeepsTheOldFile)
{
    SaveRoot root;
    writeCommonFiles(root, 9);
    MessageRecorder recorder;
    PlinthTest::PrintCapture capture;
    TestOwner owner;
    auto operation = std::make_unique<TestWriteCommon>(owner);
    fillCommon(operation->common, 3);
    {
        // 2000 bytes is below the 3616-byte roster, so the first roster written is cut short. The
        // limit is lifted when the block ends, after the completion has arrived.
        FileSizeLimit limit(2000);
        ASSERT_EQ(operation->startThread(), Plinth::PE_NO_ERROR);
        owner.waitFor(operation.get());
    }
    EXPECT_FALSE(operation->success);
    expectBoxes(recorder, {{"Save Common Save Data", kUnknownIo}});
    // All three files keep sample 9, and the folder still has only three entries, so the cut write
    // left nothing behind.
    EXPECT_EQ(savetest::readFile(root.common("normal_characters")), rosterFile(9));
    EXPECT_EQ(savetest::readFile(root.common("hardcore_characters")), rosterFile(109));
    EXPECT_EQ(savetest::readFile(root.common("preferences")), preferencesFile(9));
    EXPECT_EQ(entriesIn(root.common()), 3u);
}

TEST(SaveOperations, ShowMessageButtonsAndAnswers)
{
    struct Case
    {
        // kind goes to startThread, buttons is expected in the box flags, button is what the
        // recorder answers, and answer is what the operation must report.
        int32_t kind;
        uint32_t buttons;
        int32_t button;
        int32_t answer;
    };
    // Kind 0 is OK only, 1 is Yes/No/Cancel and 2 is OK/Cancel; an unknown kind such as 7 falls
    // back to OK. Yes, or OK in a two-button box, answers 1, No answers 2, and Cancel, or OK in an
    // OK-only box, answers 3. No button at all answers 0.
    const Case cases[] = {
        {0, kMessageBoxOk, kButtonOk, 3},          {1, kMessageBoxYesNoCancel, kButtonYes, 1},
        {1, kMessageBoxYesNoCancel, kButtonNo, 2}, {1, kMessageBoxYesNoCancel, kButtonCancel, 3},
        {2, kMessageBoxOkCancel, kButtonOk, 1},    {2, kMessageBoxOkCancel, kButtonCancel, 3},
        {2, kMessageBoxOkCancel, kButtonNone, 0},  {7, kMessageBoxOk, kButtonOk, 3},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << test.kind << " button " << test.button);
        // The recorder is made with the button that the box should return.
        MessageRecorder recorder(test.button);
        TestOwner owner;
        auto operation = std::make_unique<TestMessage>(owner);
        ASSERT_EQ(operation->startThread(test.kind, "Overwrite the save?"), Plinth::PE_NO_ERROR);
        owner.waitFor(operation.get());
        EXPECT_EQ(operation->answer, test.answer);
        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Save Data");
        EXPECT_EQ(boxes[0].text, "Overwrite the save?");
        // Question boxes are system modal with the information icon, unlike the exclamation boxes
        // of failures.
        EXPECT_EQ(boxes[0].flags,
                  kMessageBoxSystemModal | kMessageBoxIconInformation | test.buttons);
    }
}

TEST(SaveOperations, LongMessageTextsAreCutAtAWholeCharacter)
{
    MessageRecorder recorder;
    TestOwner owner;
    auto operation = std::make_unique<TestMessage>(owner);
    // 510 letters, then a two-byte character that would end at byte 512.
    const std::string text = std::string(510, 'a') + "\xC3\xA9" + "tail";
    ASSERT_EQ(operation->startThread(0, text.c_str()), Plinth::PE_NO_ERROR);
    owner.waitFor(operation.get());
    // The cut keeps the 510 letters and drops the whole two-byte character, not just its first
    // byte, along with the tail.
    EXPECT_EQ(std::string(operation->text), std::string(510, 'a'));
}

// Each operation's worker carries the operation's name.
TEST(SaveOperations, WorkersAreNamedAfterTheirOperation)
{
    // The hook has no captures, so it hands the thread name out through a static.
    static std::string s_threadName;
    setMessageBoxHook(
        [](const char*, const char*, uint32_t)
        {
            char name[16] = {};
            // The hook runs on the worker, so pthread_self here is the worker's thread.
            pthread_getname_np(pthread_self(), name, sizeof(name));
            s_threadName = name;
            return int32_t{kButtonOk};
        });
    TestOwner owner;
    auto operation = std::make_unique<TestMessage>(owner);
    ASSERT_EQ(operation->startThread(0, "x"), Plinth::PE_NO_ERROR);
    owner.waitFor(operation.get());
    setMessageBoxHook(nullptr);
    // Linux keeps at most 15 characters of a thread name, so the longer operation name appears cut
    // to its first 15.
    EXPECT_EQ(s_threadName, std::string("ShowSaveSystemMessage").substr(0, 15));
}

// An operation whose thread cannot be made completes at once with a failure,
// shows no box, and its error line names it and says that it did not run,
// never that a folder failed.
TEST(SaveOperations, AFailedThreadStartCompletesAtOnce)
{
    SaveRoot root;
    MessageRecorder recorder;
    PlinthTest::PrintCapture capture;
    // Every thread start is refused while this filter is set. It is cleared before any check that
    // could end the test early.
    setThreadStartFilter([](const char*) { return false; });
    TestOwner owner;
    auto create = std::make_unique<TestCreate>(owner);
    fillWorld(create->world);
    // Each start reports PE_UNKNOWN_ERROR and still completes, posting at once on this thread.
    EXPECT_EQ(create->startThread(), Plinth::PE_UNKNOWN_ERROR);
    auto message = std::make_unique<TestMessage>(owner);
    EXPECT_EQ(message->startThread(1, "x"), Plinth::PE_UNKNOWN_ERROR);
    auto list = std::make_unique<TestList>(owner);
    EXPECT_EQ(list->startThread(), Plinth::PE_UNKNOWN_ERROR);
    setThreadStartFilter(nullptr);

    EXPECT_EQ(create->postCount.load(), 1);
    EXPECT_EQ(create->postingThread, std::this_thread::get_id());
    EXPECT_FALSE(create->success);
    // A create that never ran reports -1, a message reports 0 and a list reports a failure.
    EXPECT_EQ(create->worldNumber, -1);
    EXPECT_EQ(message->answer, 0);
    EXPECT_FALSE(list->success);
    std::vector<TestCompletion*> ran;
    // The three completions wait in the queue in the order their starts were tried.
    EXPECT_EQ(owner.queue.runAll([&](TestCompletion* entry) { ran.push_back(entry); }), 3u);
    EXPECT_EQ(ran, (std::vector<TestCompletion*>{create.get(), message.get(), list.get()}));
    EXPECT_TRUE(recorder.boxes().empty());
    // No box is shown and the root stays empty.
    EXPECT_EQ(entriesIn(root.root()), 0u);
    const std::string expected =
        "savesystem::win32::CreateWorldSaveData: the operation could not run: its worker thread "
        "\"CreateWorldSaveData\" could not be started. No save file was read or written.\n"
        "savesystem::win32::ShowSaveSystemMessage: the operation could not run: its worker "
        "thread \"ShowSaveSystemMessage\" could not be started. No save file was read or "
        "written.\n"
        "savesystem::win32::ListWorldSaveData: the operation could not run: its worker thread "
        "\"ListWorldSaveData\" could not be started. No save file was read or written.\n";
    // The error lines must match exactly: one per operation in start order, each with the
    // qualified class name and the thread name.
    EXPECT_EQ(capture.text(Plinth::PRINT_ERROR), expected);
}

// Many saves at once: each completes exactly once, their files are whole,
// and no two new worlds share a number.
TEST(SaveOperations, ConcurrentSavesEachCompleteOnce)
{
    SaveRoot root;
    MessageRecorder recorder;
    PlinthTest::PrintCapture capture;
    TestOwner owner;
    SaveSystem& saveSystem = *getSaveSystem();
    // 40 creates fit well within the 99 slots, so each must succeed with a number of its own.
    constexpr int kCreates = 40;
    constexpr int kWrites = 8;
    std::vector<std::unique_ptr<TestCreate>> creates;
    std::vector<std::unique_ptr<TestWriteCommon>> writes;
    for (int i = 0; i < kCreates; ++i)
    {
        creates.push_back(std::make_unique<TestCreate>(owner));
        fillWorld(creates.back()->world);
        // Each start is preceded by setIdle(false) and each completion followed by setIdle(true).
        // The system must read as idle only once every start has been matched.
        saveSystem.setIdle(false);
        ASSERT_EQ(creates.back()->startThread(), Plinth::PE_NO_ERROR);
        if (i < kWrites)
        {
            writes.push_back(std::make_unique<TestWriteCommon>(owner));
            // Each write gets a different sample, 0 to 7, so the writes race with different
            // content.
            fillCommon(writes.back()->common, uint32_t(i));
            saveSystem.setIdle(false);
            ASSERT_EQ(writes.back()->startThread(), Plinth::PE_NO_ERROR);
        }
    }
    // The owner's side: every completion marks one save finished.
    int finished = 0;
    // The owner's side runs under a 60-second limit while all 48 operations finish.
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            while (finished < kCreates + kWrites)
            {
                owner.queue.runAll(
                    [&](TestCompletion*)
                    {
                        ++finished;
                        saveSystem.setIdle(true);
                        // The system is idle exactly when the last completion has come through.
                        EXPECT_EQ(saveSystem.isIdle(), finished == kCreates + kWrites);
                    });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(saveSystem.isIdle());

    // One flag per slot catches two creates that were given the same world number.
    std::vector<bool> used(kWorldSlotCount, false);
    for (const auto& create : creates)
    {
        EXPECT_EQ(create->postCount.load(), 1);
        ASSERT_TRUE(create->success);
        ASSERT_TRUE(isWorldNumber(create->worldNumber));
        EXPECT_FALSE(used[size_t(create->worldNumber)]) << create->worldNumber;
        used[size_t(create->worldNumber)] = true;
    }
    for (const auto& write : writes)
    {
        EXPECT_EQ(write->postCount.load(), 1);
        EXPECT_TRUE(write->success);
    }
    // Whichever write finished last, the normal roster is a whole 3616-byte file.
    EXPECT_EQ(savetest::readFile(root.common("normal_characters")).size(), 3616u);
    EXPECT_TRUE(recorder.boxes().empty());
}

// ---------------------------------------------------------------------------
// The completion queue

TEST(CompletionQueue, RunsInPostingOrderAndTakesPostsWhileRunning)
{
    TestOwner owner;
    TestCompletion first;
    TestCompletion second;
    TestCompletion late;
    // Entries run in the order they were posted.
    owner.post(&first);
    owner.post(&second);
    std::vector<TestCompletion*> ran;
    const uint32_t count = owner.queue.runAll(
        [&](TestCompletion* entry)
        {
            ran.push_back(entry);
            // Posted while the queue runs: waits for the next run.
            if (entry == &first)
            {
                // late is posted during the run, so this run handles only the two entries posted
                // before it. The next run returns late alone.
                owner.post(&late);
            }
        });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ran, (std::vector<TestCompletion*>{&first, &second}));
    ran.clear();
    EXPECT_EQ(owner.queue.runAll([&](TestCompletion* entry) { ran.push_back(entry); }), 1u);
    EXPECT_EQ(ran, (std::vector<TestCompletion*>{&late}));
}

// More than 32 completions between two runs are all kept.
TEST(CompletionQueue, NeverOverflows)
{
    TestOwner owner;
    std::vector<std::unique_ptr<TestCompletion>> completions;
    std::vector<std::thread> posters;
    // All 200 completions are made before any poster starts, so the vector never grows while the
    // threads index into it.
    for (int thread = 0; thread < 4; ++thread)
    {
        for (int i = 0; i < 50; ++i)
        {
            completions.push_back(std::make_unique<TestCompletion>());
        }
    }
    for (int thread = 0; thread < 4; ++thread)
    {
        // 4 threads post 50 completions each, 200 in all, with no run in between.
        posters.emplace_back(
            [&, thread]
            {
                for (int i = 0; i < 50; ++i)
                {
                    owner.post(completions[size_t(thread * 50 + i)].get());
                }
            });
    }
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            for (std::thread& poster : posters)
            {
                poster.join();
            }
        });
    // Every post is kept, so the count is 200 before the run and 0 after it has run each entry
    // once.
    EXPECT_EQ(owner.queue.getCount(), 200u);
    int ran = 0;
    owner.queue.runAll([&](TestCompletion*) { ++ran; });
    EXPECT_EQ(ran, 200);
    EXPECT_EQ(owner.queue.getCount(), 0u);
}

}  // namespace
