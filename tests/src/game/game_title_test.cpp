/*
 * Tests the title state against a scripted movie that has its own TitleController class, with an
 * instance under "controller" whose start function is recorded. SetUp initializes the title, which
 * calls start and links twelve functions onto the controller. The tests call those functions
 * through the controller. Save operations answer later through a recorded callback, and only when
 * the title runs its completed callbacks; waitForOperations pumps those until nothing is pending.
 * The shutdown tests show that shutdown delivers every outstanding answer, sleeps while it waits,
 * reports what it waits for and refuses new requests.
 */
#include "src/game/game_title.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "PlinthPrint.h"
#include "framework/PlinthInputMapper.h"
#include "src/flash/flash_native_class.h"
#include "src/flash/flash_save_data.h"
#include "src/game/game_state.h"
#include "src/game/game_title_functions.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_messages.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "support/PrintCapture.h"
#include "tests/src/flash/flash_test_movie.h"
#include "tests/src/savesystem/savesystem_test_support.h"

namespace
{

using FlashTest::B;
using FlashTest::N;
using FlashTest::ScriptedMovie;
using Scaleform::Ptr;
using Scaleform::GFx::FunctionHandler;
using Scaleform::GFx::Movie;
using Value = Scaleform::GFx::Value;

// A movie function that keeps the arguments of every call.
class Recorder : public FunctionHandler
{
public:
    // Copies every argument of each call into its own vector, so a test can count the calls and
    // read their values after the movie's call has returned.
    void Call(const Params& params) override
    {
        std::vector<Value> arguments;
        for (unsigned i = 0; i < params.ArgCount; ++i)
        {
            arguments.push_back(params.pArgs[i]);
        }
        calls.push_back(arguments);
    }
    std::vector<std::vector<Value>> calls;
};

// The title movie as the title state sees it: its own TitleController class,
// an instance under "controller" whose start() is recorded, and a callback
// function for the save functions to answer through.
class TitleTest : public ::testing::Test
{
protected:
    // GameCharacters is set up first and shut down last, around everything else. The class has to
    // be defined before the controller is created as its instance. start has to be a member before
    // title.initialize, because initialize calls it with its two flags (true, false here), as the
    // first test checks.
    void SetUp() override
    {
        ASSERT_EQ(GameCharacters::initialize(), 0);
        Movie& movie = *script.movie;
        FlashTest::defineClass(movie, "com.orevault.TitleController");
        FlashTest::defineClass(movie, "com.orevault.savedata.CommonSaveData");
        movie.CreateObject(&controller, "com.orevault.TitleController");
        start = Ptr<Recorder>::Adopt(new Recorder());
        Value function;
        movie.CreateFunction(&function, start.GetPtr());
        controller.SetMember("start", function);
        movie.SetVariable("controller", controller);
        answer = Ptr<Recorder>::Adopt(new Recorder());
        movie.CreateFunction(&callback, answer.GetPtr());
        ASSERT_EQ(title.initialize(&movie, &state, mapper, true, false), Plinth::PE_NO_ERROR);
    }
    void TearDown() override
    {
        title.shutdown();
        GameCharacters::shutdown();
    }

    // Invokes a controller member without taking a result; an empty argument list passes a size of
    // 0.
    void call(const char* function, std::vector<Value> arguments)
    {
        controller.Invoke(function, nullptr, arguments.data(), unsigned(arguments.size()));
    }
    // Runs the title's completions until every operation it started has
    // answered; fails after ten seconds.
    void waitForOperations()
    {
        // Answers are delivered only by runCompletedCallbacks, so this loop polls it, sleeping 1
        // ms between polls, until the pending count reaches zero or ten seconds have passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (title.getPendingCount() != 0)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "an operation never answered";
            title.runCompletedCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Returns a movie object for a record that is zero except its play time. Tests read playTime
    // back from state to see which record the title took, for example 7 from worldSaveData(7).
    Value worldSaveData(uint32_t playTime)
    {
        serialization::WorldProgress record{};
        record.playTime = playTime;
        return flash::extensions::createWorldSaveData(record, *script.movie);
    }
    // Asks the global save system whether any work is still queued or running; used to show
    // whether a call started file work.
    bool idle() const { return savesystem::win32::getSaveSystem()->isIdle(); }

    ScriptedMovie script;
    Plinth::PFramework::PInputMapper mapper;
    game::GameState state;
    game::GameTitle title;
    Value controller;
    Value callback;
    Ptr<Recorder> start;
    Ptr<Recorder> answer;
};

// start must have been called exactly once, with the flags given to initialize in SetUp. Each of
// the twelve names must then be a function member of the controller.
TEST_F(TitleTest, InitializeStartsTheControllerAndLinksTheTwelveFunctions)
{
    EXPECT_EQ(title.command, game::GameTitle::kCommandRunning);
    EXPECT_FALSE(title.finished);
    ASSERT_EQ(start->calls.size(), 1u);
    ASSERT_EQ(start->calls[0].size(), 2u);
    EXPECT_TRUE(start->calls[0][0].GetBool());
    EXPECT_FALSE(start->calls[0][1].GetBool());
    for (const char* name :
         {"checkCanCreateWorldSaveData", "checkCanLoadWorldSaveData", "eraseWorldSaveData",
          "initializeCommonSaveData", "listWorldSaveData", "postToActivityFeed",
          "readWorldSaveData", "readWorldSummary", "showSaveSystemMessage", "startGame",
          "writeCommonSaveData", "writePreferencesSaveData"})
    {
        Value function;
        EXPECT_TRUE(controller.GetMember(name, &function) && function.IsFunction()) << name;
    }
}

TEST_F(TitleTest, StartGameOnANewWorldWithoutSaveGeneratesAndLeavesTheTitle)
{
    PlinthTest::PrintCapture print;
    Value characters;
    script.movie->CreateArray(&characters);
    // The character array [0, 1, "two", -1] becomes the player characters 0, 1, -1, -1: the string
    // gives -1, as any non-number does.
    for (const Value& element : {N(0), N(1), Value("two"), N(-1)})
    {
        characters.PushBack(element);
    }
    // World -1 with a fourth argument of true generates the world and finishes at once. No save is
    // started and the callback is not answered, unlike the same call with false in the test below.
    call("startGame", {N(-1), worldSaveData(7), characters, B(true), callback});

    EXPECT_TRUE(print.contains(2, "GENERATING MARS\n"));
    EXPECT_TRUE(print.contains(2, "DONE - generate in "));
    EXPECT_EQ(state.worldSlot, -1);
    EXPECT_EQ(state.worldRecord.playTime, 7u);
    EXPECT_GT(state.worldRecord.numMineralsTotal, 0u);
    EXPECT_EQ(state.playerCharacters[0], 0);
    EXPECT_EQ(state.playerCharacters[1], 1);
    EXPECT_EQ(state.playerCharacters[2], -1);
    EXPECT_EQ(state.playerCharacters[3], -1);
    EXPECT_TRUE(title.finished);
    EXPECT_EQ(title.countdown, 3);
    EXPECT_EQ(title.command, game::GameTitle::kCommandStartGame);
    EXPECT_EQ(title.getPendingCount(), 0);
    EXPECT_TRUE(answer->calls.empty());
}

TEST_F(TitleTest, StartGameOnASavedWorldTakesItsRecordAndTouchesNoFile)
{
    savetest::SaveRoot root;
    // A saved world number with its record: the title takes slot 4 and play time 11. With no
    // character array, the first player character is -1, and no file is written.
    call("startGame", {N(4), worldSaveData(11), Value(), B(false), callback});
    EXPECT_EQ(state.worldSlot, 4);
    EXPECT_EQ(state.worldRecord.playTime, 11u);
    EXPECT_EQ(state.playerCharacters[0], -1);
    EXPECT_TRUE(title.finished);
    EXPECT_EQ(title.command, game::GameTitle::kCommandStartGame);
    EXPECT_TRUE(idle());
    EXPECT_FALSE(savetest::exists(root.world(4)));
}

TEST_F(TitleTest, StartGameWithSaveStoresTheWorldThenLeavesWithoutAnAnswer)
{
    savetest::SaveRoot root;
    // World -1 with false starts one save, and the title stays unfinished until that save
    // completes. Only then is slot 0 chosen and the map and progress files exist. The callback is
    // never answered.
    call("startGame", {N(-1), worldSaveData(3), Value(), B(false), callback});
    EXPECT_FALSE(title.finished);
    EXPECT_EQ(title.getPendingCount(), 1);
    waitForOperations();

    EXPECT_TRUE(idle());
    EXPECT_EQ(state.worldSlot, 0);
    EXPECT_TRUE(savetest::exists(root.world(0, "map")));
    EXPECT_TRUE(savetest::exists(root.world(0, "progress")));
    EXPECT_TRUE(title.finished);
    EXPECT_TRUE(answer->calls.empty());

    // The stored map is the one generated.
    savesystem::win32::WorldSaveData stored;
    ASSERT_EQ(savesystem::win32::performReadWorld(0, stored), 0);
    world::TileMap loaded;
    loaded.reset();
    ASSERT_EQ(stored.tileMap.applyToTileMap(loaded), Plinth::PE_NO_ERROR);
    // Compares every 97th cell (0, 97, 194, …) of the stored map with the generated one, to sample
    // the whole map rather than checking each cell.
    for (uint32_t cell = 0; cell < world::kTileMapCellCount; cell += 97)
    {
        ASSERT_EQ(loaded.cells[cell].tileType, state.tileMap.cells[cell].tileType) << cell;
    }
}

TEST_F(TitleTest, ListAndReadAnswerAtALaterUpdateWithTheStoredWorlds)
{
    savetest::SaveRoot root;
    savetest::writeWorldFiles(root, 2);
    savetest::writeWorldFiles(root, 5);

    // Worlds 2 and 5 exist, so the list answers (true, an array of two entries), and only after
    // the title runs its completions.
    call("listWorldSaveData", {callback});
    EXPECT_TRUE(answer->calls.empty()) << "answers come from the title's update";
    waitForOperations();
    ASSERT_EQ(answer->calls.size(), 1u);
    const std::vector<Value>& listed = answer->calls[0];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].GetBool());
    ASSERT_TRUE(listed[1].IsArray());
    EXPECT_EQ(listed[1].GetArraySize(), 2u);

    // Reading world 5 answers true with a WorldSaveData record. It leaves state.worldSlot at -1,
    // so only startGame chooses a world.
    call("readWorldSaveData", {N(5), callback});
    waitForOperations();
    ASSERT_EQ(answer->calls.size(), 2u);
    EXPECT_TRUE(answer->calls[1][0].GetBool());
    EXPECT_NE(
        flash::extensions::getUserDataRecord<flash::extensions::WorldSaveData>(answer->calls[1][1]),
        nullptr);
    // Reading does not choose the world.
    EXPECT_EQ(state.worldSlot, -1);
}

TEST_F(TitleTest, MissingWorldsAnswerUndefinedWithoutAMessageBox)
{
    savetest::SaveRoot root;
    savetest::MessageRecorder boxes;
    // Both calls answer (undefined, undefined): world 9 has no files, and the string "9" is read
    // as world -1. Neither call raises a message box.
    call("readWorldSummary", {N(9), callback});
    // A world that is no number is world -1, which never exists.
    call("readWorldSummary", {Value("9"), callback});
    waitForOperations();
    ASSERT_EQ(answer->calls.size(), 2u);
    for (const std::vector<Value>& arguments : answer->calls)
    {
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_TRUE(arguments[0].IsUndefined());
        EXPECT_TRUE(arguments[1].IsUndefined());
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(TitleTest, CommonDataAlreadyLoadedAnswersAtOnceAndStartsNothing)
{
    savetest::SaveRoot root;
    Value common;
    script.movie->CreateObject(&common);
    // With the second argument true the title answers during the call, with the same object it was
    // given. It starts no operation and writes no common file.
    call("initializeCommonSaveData", {common, B(true), callback});
    ASSERT_EQ(answer->calls.size(), 1u);
    EXPECT_TRUE(answer->calls[0][0].GetBool());
    EXPECT_EQ(answer->calls[0][1].GetObjectInterface(), common.GetObjectInterface());
    EXPECT_EQ(title.getPendingCount(), 0);
    EXPECT_TRUE(idle());
    EXPECT_FALSE(savetest::exists(root.common()));
}

TEST_F(TitleTest, CommonDataIsCreatedAndHandedBackAsANewObject)
{
    savetest::SaveRoot root;
    Value common;
    script.movie->CreateObject(&common);
    serialization::Preferences preferences{};
    preferences.musicVolume = 42;
    common.SetMember("m_preferences",
                     flash::extensions::createPreferencesSaveData(preferences, *script.movie));
    // With false, the save system is busy until the operation ends. The answer is then true, a new
    // object with 32 normal characters and the number 0. The movie's preferences (music volume 42)
    // go into state, and the preferences file is written.
    call("initializeCommonSaveData", {common, B(false), callback});
    EXPECT_FALSE(idle());
    waitForOperations();
    EXPECT_TRUE(idle());
    ASSERT_EQ(answer->calls.size(), 1u);
    EXPECT_TRUE(answer->calls[0][0].GetBool());
    Value made = answer->calls[0][1];
    EXPECT_NE(made.GetObjectInterface(), common.GetObjectInterface());
    Value normal;
    ASSERT_TRUE(made.GetMember("m_normalCharacters", &normal));
    EXPECT_EQ(normal.GetArraySize(), 32u);
    EXPECT_EQ(FlashTest::number(answer->calls[0][2]), 0.0);
    EXPECT_EQ(state.preferences.musicVolume, 42u);
    EXPECT_TRUE(savetest::exists(root.common("preferences")));
}

TEST_F(TitleTest, WritePreferencesAnswersTrueAtTheNextUpdateAndWritesNothing)
{
    savetest::SaveRoot root;
    serialization::Preferences preferences{};
    preferences.masterVolume = 9;
    // The state takes the preferences during the call, but the answer (true) waits for the next
    // runCompletedCallbacks, and no preferences file is written.
    call("writePreferencesSaveData",
         {flash::extensions::createPreferencesSaveData(preferences, *script.movie), callback});
    EXPECT_TRUE(answer->calls.empty());
    EXPECT_FALSE(idle());
    EXPECT_EQ(state.preferences.masterVolume, 9u);
    title.runCompletedCallbacks();
    ASSERT_EQ(answer->calls.size(), 1u);
    EXPECT_TRUE(answer->calls[0][0].GetBool());
    EXPECT_TRUE(idle());
    EXPECT_EQ(title.getPendingCount(), 0);
    EXPECT_FALSE(savetest::exists(root.common("preferences")));
}

TEST_F(TitleTest, ShutdownWaitsForEveryOperationStillRunning)
{
    savetest::SaveRoot root;
    // Two operations are out when shutdown starts. Shutdown returns only after both have answered,
    // sets the command to quit and drops the movie.
    call("listWorldSaveData", {callback});
    call("checkCanLoadWorldSaveData", {callback});
    EXPECT_EQ(title.getPendingCount(), 2);
    ASSERT_EQ(title.shutdown(), Plinth::PE_NO_ERROR);
    EXPECT_EQ(title.getPendingCount(), 0);
    EXPECT_EQ(answer->calls.size(), 2u);
    EXPECT_EQ(title.command, game::GameTitle::kCommandQuit);
    EXPECT_EQ(title.getMovie(), nullptr);
}

// A movie that asks again in every answer (here at most 50 times, so that
// the test ends either way): the answers that shutdown runs start nothing
// more, so the title is left at once instead of for as long as the movie
// keeps asking.
TEST_F(TitleTest, ShutdownStartsNoOperationThatAnAnswerAsksFor)
{
    savetest::SaveRoot root;
    // Each answer asks for another list, with itself as the callback, until 50 answers have come,
    // so the test ends even if the title kept accepting requests.
    struct AskAgain : FunctionHandler
    {
        void Call(const Params&) override
        {
            ++answers;
            if (answers < 50)
            {
                const Value again[] = {self};
                controller.Invoke("listWorldSaveData", nullptr, again, 1);
            }
        }
        Value controller;
        Value self;
        int answers = 0;
    };
    Ptr<AskAgain> asker = Ptr<AskAgain>::Adopt(new AskAgain());
    asker->controller = controller;
    script.movie->CreateFunction(&asker->self, asker.GetPtr());

    call("listWorldSaveData", {asker->self});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (asker->answers == 0)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the list never answered";
        title.runCompletedCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The first answer asked again, so exactly one list is out when shutdown begins.
    EXPECT_EQ(asker->answers, 1) << "while the title runs, each answer asks again";
    EXPECT_EQ(title.getPendingCount(), 1);

    PlinthTest::PrintCapture print;
    ASSERT_EQ(title.shutdown(), Plinth::PE_NO_ERROR);
    // Shutdown runs that second answer, whose request the title refuses with a print at level 1;
    // no third answer follows and nothing stays pending.
    EXPECT_EQ(asker->answers, 2) << "the answer shutdown ran asked for nothing more";
    EXPECT_EQ(title.getPendingCount(), 0);
    EXPECT_TRUE(print.contains(1, "ListWorldSaveDataFunction::Call: the title is closing"))
        << print.all();
    // Clears the values the handler holds into the movie (its own function and the controller)
    // before the fixture tears down.
    asker->self.SetUndefined();
    asker->controller.SetUndefined();
}

// The CPU time this thread has used so far.
std::chrono::nanoseconds threadCpuTime()
{
    // Reads this thread's CPU clock and joins seconds and nanoseconds into one duration.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Shutdown sleeps while an operation is out (here a message box that its user
// takes a while to answer) instead of spinning the main thread at full speed.
TEST_F(TitleTest, ShutdownSleepsWhileAnOperationIsOut)
{
    static constexpr auto kAnswerTime = std::chrono::milliseconds(500);
    // The hook stands in for the message box: it sleeps 500 ms, as a user slow to answer would,
    // then presses OK.
    savesystem::win32::setMessageBoxHook(
        [](const char*, const char*, uint32_t)
        {
            std::this_thread::sleep_for(kAnswerTime);
            return int32_t(savesystem::win32::kButtonOk);
        });
    call("showSaveSystemMessage", {Value("Saved."), callback});
    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = threadCpuTime();
    ASSERT_EQ(title.shutdown(), Plinth::PE_NO_ERROR);
    const auto cpu = threadCpuTime() - cpuStart;
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    savesystem::win32::setMessageBoxHook(nullptr);
    EXPECT_EQ(answer->calls.size(), 1u);
    // The wall time must be at least half the answer time (250 ms here), to show shutdown really
    // waited. Its CPU time must stay under a fifth of that wall time: for a 500 ms wait, under 100
    // ms.
    EXPECT_GE(wall, kAnswerTime / 2);
    EXPECT_LT(cpu, wall / 5) << "the wait spun";
}

// While an operation is out past the report interval (a message box its user
// has not answered), shutdown says what it waits for, at a level the default
// print shows: the game's log hides its own warnings by default.
TEST_F(TitleTest, ShutdownTellsTheUserWhatItIsStillWaitingFor)
{
    savesystem::win32::setMessageBoxHook(
        [](const char*, const char*, uint32_t)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return int32_t(savesystem::win32::kButtonOk);
        });
    call("showSaveSystemMessage", {Value("Saved."), callback});
    // With the box taking 300 ms and a 50 ms report interval, shutdown has several chances to
    // report before the answer comes.
    title.setShutdownReportInterval(std::chrono::milliseconds(50));
    PlinthTest::PrintCapture print;
    ASSERT_EQ(title.shutdown(), Plinth::PE_NO_ERROR);
    savesystem::win32::setMessageBoxHook(nullptr);
    EXPECT_EQ(answer->calls.size(), 1u);
    EXPECT_TRUE(print.contains(Plinth::PRINT_WARNING,
                               "Title: still waiting for 1 save operation(s) to complete\n"))
        << print.all();
    // The report only helps if the default print shows warnings, so that is checked too.
    EXPECT_TRUE(Plinth::GetDefaultTTYCallback().printsLevel(Plinth::PRINT_WARNING));
}

TEST_F(TitleTest, FunctionsCalledOnAnotherObjectOrWithTooFewArgumentsDoNoHarm)
{
    savetest::SaveRoot root;
    savetest::MessageRecorder boxes;
    Value stranger;
    script.movie->CreateObject(&stranger, "com.orevault.TitleController");
    Value startGame;
    controller.GetMember("startGame", &startGame);
    const Value arguments[] = {stranger, N(-1)};
    // Calls the linked startGame with another TitleController instance as its this. The title does
    // not finish, so the call was not taken as one from the controller.
    startGame.Invoke("call", nullptr, arguments, 2);
    EXPECT_FALSE(title.finished);

    // No arguments at all: world -1, no record, no callback, and the save
    // still answers (to nobody).
    call("startGame", {});
    call("eraseWorldSaveData", {});
    waitForOperations();
    EXPECT_TRUE(idle());
    EXPECT_EQ(state.worldSlot, 0);
}

TEST(TitleWorldArgument, NumbersAreCutTowardZeroAndEverythingElseIsMinusOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        Value value;
        int32_t world;
    } cases[] = {
        {Value(4.9), 4},  {Value(-0.5), 0},      {Value(-1.0), -1}, {Value(98.0), 98},
        {Value("3"), -1}, {Value(true), -1},     {Value(), -1},     {Value::Null(), -1},
        {Value(nan), -1}, {Value(infinity), -1}, {Value(1e20), -1}, {Value(-3e9), -1},
    };
    for (const Case& row : cases)
    {
        // Numbers are cut toward zero (4.9 gives 4, -0.5 gives 0). Anything else gives -1:
        // non-numbers, NaN, infinity, and values outside the 32-bit range such as 1e20 and -3e9.
        EXPECT_EQ(flash::worldNumberOf(row.value), row.world);
    }
}

}  // namespace
