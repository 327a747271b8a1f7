/*
 * Tests the script scheduler, its execution images, scripted methods called from native code,
 * copying values between script states, and the async process buffer with its ring of header
 * blocks. The fixture initialises the utility scripting module and gives the scheduler two images.
 * On teardown it closes the persistent Lua states it made. Script states have no print, so each
 * script reports that it ran by calling an undefined global ran_<name>. ErrorMessages then reads
 * those names back from the captured error lines, in the order they were printed. runInBatch runs
 * a test body from inside a scheduler batch, where vcall can take an image.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ObjectModel/PlinthScriptObject.h"
#include "Scripting/PlinthClassCallableMethodScript.h"
#include "Scripting/PlinthScriptingScheduler.h"
#include "Scripting/PlinthUtilityScripting.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PScripting;

// Bytes given to each execution image the fixture adds; the image test shows 4096 bytes is too
// small to make one.
constexpr uint32_t kImageBytes = 512 * 1024;

// A script whose chunk is Lua source (the loader takes source or compiled
// chunks alike) with the entry points named.
std::unique_ptr<PScript> MakeScript(const char* source, std::vector<const char*> entryPoints,
                                    const char* sourceName = "test.lua")
{
    auto script = std::make_unique<PScript>();
    // strlen leaves out the terminating NUL, so the chunk holds exactly the source bytes.
    const uint32_t length = uint32_t(std::strlen(source));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_EQ(script->m_scriptChunk.resize(length), PE_NO_ERROR);
    std::memcpy(script->m_scriptChunk.getElements(), source, length);
    // Only the names listed here are accepted as entry points by addScript; "E" is refused for a
    // script listing "e".
    EXPECT_EQ(script->m_functionNames.resize(uint32_t(entryPoints.size())), PE_NO_ERROR);
    for (uint32_t index = 0; index < entryPoints.size(); ++index)
    {
        script->m_functionNames[index].set(entryPoints[index]);
    }
    // The source name is printed in a script's error line, as the test for kept.lua checks.
    script->m_sourceName.set(sourceName);
    return script;
}

// The scripts of these tests say that they ran by calling a global that does
// not exist, named ran_<what>: script states have no base library, so no
// print and no error. The names, in the order their errors were printed.
std::vector<std::string> ErrorMessages(const PlinthTest::PrintCapture& capture)
{
    std::vector<std::string> messages;
    for (const auto& [level, text] : capture.lines())
    {
        // The Lua error text quotes the missing global's name, so the search includes the opening
        // quote.
        const size_t mark = text.find("'ran_");
        // Only level 3 lines that quote a ran_ name count; level 1 warnings and other errors are
        // skipped.
        if (level == 3 && mark != std::string::npos)
        {
            // The name runs from just after the opening quote to the next quote. For "global
            // 'ran_a' (a nil value)", mark is the quote before r, and the length close - mark - 1
            // yields exactly "ran_a".
            messages.push_back(text.substr(mark + 1, text.find('\'', mark + 1) - mark - 1));
        }
    }
    return messages;
}

// Each test gets a fresh module and scheduler; states made by persistentState are owned here until
// TearDown.
class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The module is initialised before any image is added; the PUtilityScripting test shows
        // its library list is filled only while it is initialised.
        ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
        // Two images: a third getExecutionImage is refused with "reached maximum of 2", and the
        // vcall tests take both.
        ASSERT_EQ(m_scheduler.addExecutionImage(kImageBytes), PE_NO_ERROR);
        ASSERT_EQ(m_scheduler.addExecutionImage(kImageBytes), PE_NO_ERROR);
    }
    void TearDown() override
    {
        // The states are closed before the module terminates.
        for (lua_State* state : m_states)
        {
            lua_close(state);
        }
        m_module.terminate();
    }

    // Creates a state, loads the chunk and runs it once, so its functions and top-level globals
    // exist. Passing the state to addScript makes the entry run there and keep its globals between
    // frames, as the kept.lua counter shows.
    lua_State* persistentState(PScript& script)
    {
        lua_State* state = CreateScriptState();
        m_states.push_back(state);
        EXPECT_TRUE(LoadScript(state, &script));
        EXPECT_EQ(lua_pcall(state, 0, 0, 0), LUA_OK);
        return state;
    }

    // Runs body from a script entry inside a batch of the scheduler; the
    // entry is persistent, so both images stay free for the body.
    void runInBatch(std::function<void()> body)
    {
        // The entry calls body(), a native closure bound below to the std::function.
        auto script = MakeScript("function f(o) body() end", {"f"});
        lua_State* state = persistentState(*script);
        // Light userdata pointing at the parameter body; it stays valid for the whole of
        // runInBatch, which covers the batch.
        lua_pushlightuserdata(state, &body);
        // One upvalue: the closure reads the pointer back with lua_upvalueindex(1) and calls the
        // function.
        lua_pushcclosure(
            state,
            [](lua_State* lua)
            {
                (*static_cast<std::function<void()>*>(lua_touserdata(lua, lua_upvalueindex(1))))();
                return 0;
            },
            1);
        lua_setglobal(state, "body");
        PBase object;
        // Period 1, so the entry is due on frame 0; no class descriptor is given.
        ASSERT_EQ(m_scheduler.addScript(script.get(), &object, nullptr, "f", 1, state),
                  PE_NO_ERROR);
        // Running frame 0 calls f once, and f calls body inside the batch.
        EXPECT_EQ(m_scheduler.executeScripts(0), PE_NO_ERROR);
        // The entry is removed so that no later batch calls a closure whose std::function has gone
        // with this frame.
        EXPECT_EQ(m_scheduler.removeScript(script.get(), &object, nullptr), PE_NO_ERROR);
    }

    PUtilityScripting m_module;
    PScheduler m_scheduler;
    std::vector<lua_State*> m_states;
};

// Each added entry takes a phase within its period. getPhaseLoad(slot) counts the entries that run
// on that slot.
TEST_F(SchedulerTest, PhasesSpreadEntriesOfOnePeriodOverTheFrames)
{
    auto script = MakeScript("function e(o) end", {"e"});
    PBase object;
    const auto add = [&](uint32_t period)
    {
        EXPECT_EQ(m_scheduler.addScript(script.get(), &object, PScript::GetClassDescriptor(), "e",
                                        period, nullptr),
                  PE_NO_ERROR);
        // The list head is the entry just added, since entries are kept newest first.
        return m_scheduler.getScheduledScripts();
    };
    // Period 3 takes the phases in turn; slot 255 lies past the last whole
    // cycle, so it is counted but never weighed.
    EXPECT_EQ(add(3)->m_phase, 0);
    EXPECT_EQ(add(3)->m_phase, 1);
    EXPECT_EQ(add(3)->m_phase, 2);
    EXPECT_EQ(add(3)->m_phase, 0);
    // Slot 0 carries both phase-0 entries of period 3.
    EXPECT_EQ(m_scheduler.getPhaseLoad(0), 2);
    EXPECT_EQ(m_scheduler.getPhaseLoad(1), 1);
    // Slot 255 has the same load as slot 0, matching 255 mod 3 = 0.
    EXPECT_EQ(m_scheduler.getPhaseLoad(255), 2);
    // Period 0 and 1 run every frame and weigh on every slot.
    EXPECT_EQ(add(0)->m_period, 1);
    EXPECT_EQ(add(1)->m_phase, 0);
    // Slot 2 holds one period-3 entry (phase 2) plus the two entries that run every frame: 1 + 2 =
    // 3.
    EXPECT_EQ(m_scheduler.getPhaseLoad(2), 3);
    // Past the window: phase 0 and slot 0 only.
    EXPECT_EQ(add(300)->m_phase, 0);
    // Slot 0: two period-3 entries, two every-frame entries and the period-300 entry, 2 + 2 + 1 =
    // 5.
    EXPECT_EQ(m_scheduler.getPhaseLoad(0), 5);
    // Slot 1 is unchanged at 1 + 2 = 3; the period-300 entry weighs on slot 0 only.
    EXPECT_EQ(m_scheduler.getPhaseLoad(1), 3);

    // Removing the pair without a name takes every entry and its load.
    EXPECT_EQ(m_scheduler.removeScript(script.get(), &object, ""), PE_NO_ERROR);
    EXPECT_EQ(m_scheduler.getScheduledScripts(), nullptr);
    // Every slot must fall back to zero, so removal takes back the load of every entry it removed.
    for (uint32_t slot = 0; slot < kSchedulerPhaseSlots; ++slot)
    {
        ASSERT_EQ(m_scheduler.getPhaseLoad(slot), 0) << slot;
    }
    PlinthTest::PrintCapture capture;
    // Removing again finds nothing and reports it at level 3.
    EXPECT_EQ(m_scheduler.removeScript(script.get(), &object, nullptr), PE_NOT_FOUND);
    EXPECT_TRUE(capture.contains(3, "Unable to find the specified script to remove."));
}

TEST_F(SchedulerTest, AddScriptRefusesMissingAndUnknownEntryPoints)
{
    auto script = MakeScript("function e(o) end", {"e"});
    PBase object;
    PlinthTest::PrintCapture capture;
    // A null entry point is a null-pointer error, not a lookup failure.
    EXPECT_EQ(m_scheduler.addScript(script.get(), &object, nullptr, nullptr, 1, nullptr),
              PE_NULL_POINTER);
    EXPECT_TRUE(capture.contains(3, "The entryPoint specified was NULL"));
    // The lookup is case sensitive: "E" does not match the listed "e".
    EXPECT_EQ(m_scheduler.addScript(script.get(), &object, nullptr, "E", 1, nullptr), PE_NOT_FOUND);
    EXPECT_TRUE(capture.contains(3, "Script entryPoint E is not known by script"));
    // Refused adds leave the list empty.
    EXPECT_EQ(m_scheduler.getScheduledScripts(), nullptr);
}

// Entries run newest first, each on the frames its phase and period pick;
// a script's error is printed with its message and the others go on.
TEST_F(SchedulerTest, ExecuteScriptsRunsTheEntriesDueInListOrder)
{
    // Period 1: due every frame.
    auto every = MakeScript("function a(o) ran_a() end", {"a"});
    // Period 2: due on every other frame, chosen by its phase.
    auto second = MakeScript("function b(o) ran_b() end", {"b"});
    auto kept = MakeScript(
        "count = 0\n"
        "function c(o)\n"
        "  count = count + 1\n"
        "  if count == 1 then ran_c1() elseif count == 2 then ran_c2()\n"
        "  elseif count == 3 then ran_c3() else ran_c4() end\n"
        "end",
        {"c"}, "kept.lua");
    PBase object;
    ASSERT_EQ(m_scheduler.addScript(every.get(), &object, nullptr, "a", 1, nullptr), PE_NO_ERROR);
    ASSERT_EQ(m_scheduler.addScript(second.get(), &object, nullptr, "b", 2, nullptr), PE_NO_ERROR);
    // Read right after b's add, while b is still the list head.
    const uint16_t phase = m_scheduler.getScheduledScripts()->m_phase;
    // kept is added last, so it is the head and runs first in every frame.
    ASSERT_EQ(m_scheduler.addScript(kept.get(), &object, nullptr, "c", 1, persistentState(*kept)),
              PE_NO_ERROR);

    PlinthTest::PrintCapture capture;
    std::vector<std::string> expected;
    // Per frame the expected order is c, then b when it is due, then a: newest first.
    for (uint32_t frame = 0; frame < 4; ++frame)
    {
        ASSERT_EQ(m_scheduler.executeScripts(frame), PE_NO_ERROR);
        // The persistent state's counter goes 1 to 4, so each frame reports a different name.
        expected.push_back("ran_c" + std::to_string(frame + 1));
        // b is due when frame + phase is even; with phase 1, that is frames 1 and 3.
        if ((frame + phase) % 2 == 0)
        {
            expected.push_back("ran_b");
        }
        expected.push_back("ran_a");
    }
    EXPECT_EQ(ErrorMessages(capture), expected);
    // The persistent state keeps its globals; its error line names the source.
    EXPECT_TRUE(capture.contains(3, "'ran_c4' (a nil value) (kept.lua)\n"));
    // Each batch returns every image it took.
    EXPECT_EQ(m_scheduler.getExecutionImagesInUse(), 0u);
}

TEST_F(SchedulerTest, ImagesStartEveryRunFromTheSameStateWithTheListedLibrariesOnly)
{
    // The top-level counter shows whether the image kept state from the last run.
    auto script = MakeScript(
        "runs = (runs or 0) + 1\n"
        "function f(o)\n"
        "  if os or io or print or loadfile or dofile or require or load then\n"
        "    ran_unsafe()\n"
        "  end\n"
        "  if string.rep('x', math.floor(2.5)) == 'xx' and\n"
        "     bit32.band(6, 3) == 2 and coroutine.create then\n"
        "    if runs == 1 then ran_once() else ran_again() end\n"
        "  end\n"
        "end",
        {"f"});
    PBase object;
    ASSERT_EQ(m_scheduler.addScript(script.get(), &object, nullptr, "f", 1, nullptr), PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(m_scheduler.executeScripts(0), PE_NO_ERROR);
    ASSERT_EQ(m_scheduler.executeScripts(1), PE_NO_ERROR);
    // ran_once twice means each run starts with runs at nil again and no disallowed global is
    // present.
    EXPECT_EQ(ErrorMessages(capture), (std::vector<std::string>{"ran_once", "ran_once"}));
}

TEST_F(SchedulerTest, AnEntryThatCannotRunIsDisabledAndTheOthersGoOn)
{
    // The call's parenthesis is never closed, so the chunk fails to compile.
    auto broken = MakeScript("function f(o) ran_f( end", {"f"});
    auto good = MakeScript("function g(o) ran_g() end", {"g"});
    PBase object;
    ASSERT_EQ(m_scheduler.addScript(good.get(), &object, nullptr, "g", 1, nullptr), PE_NO_ERROR);
    // broken is added last, so it runs first each frame; its failure does not stop g.
    ASSERT_EQ(m_scheduler.addScript(broken.get(), &object, nullptr, "f", 1, nullptr), PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(m_scheduler.executeScripts(0), PE_NO_ERROR);
    ASSERT_EQ(m_scheduler.executeScripts(1), PE_NO_ERROR);
    // The chunk that does not compile is reported once, then never run.
    EXPECT_TRUE(capture.contains(3, "luaL_loadbuffer failed"));
    // The head, the broken entry, now has period 0 and is skipped from then on.
    EXPECT_EQ(m_scheduler.getScheduledScripts()->m_period, 0);
    EXPECT_EQ(ErrorMessages(capture), (std::vector<std::string>{"ran_g", "ran_g"}));
}

TEST_F(SchedulerTest, OneShotScriptsRunOnceInListOrderAndLeaveTheList)
{
    auto first = MakeScript("function f(o) ran_first() end", {"f"});
    auto second = MakeScript("function f(o) ran_second() end", {"f"});
    PBase object;
    PScheduledScript* list = nullptr;
    // second is added first: one-shot lists are newest first, so first runs before second.
    ASSERT_EQ(m_scheduler.addOneShotScript(list, second.get(), &object, nullptr, "f", nullptr),
              PE_NO_ERROR);
    ASSERT_EQ(m_scheduler.addOneShotScript(list, first.get(), &object, nullptr, "f", nullptr),
              PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(m_scheduler.executeOneShotScripts(list), PE_NO_ERROR);
    // Running the one-shot list empties it.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(ErrorMessages(capture), (std::vector<std::string>{"ran_first", "ran_second"}));
}

// A persistent script's native helper reaches the scheduler while its batch
// runs: a second batch is refused, removal only marks.
TEST_F(SchedulerTest, InsideABatchNoSecondBatchRunsAndRemovalWaitsForItsEnd)
{
    auto script = MakeScript("function f(o) probe() end", {"f"});
    auto other = MakeScript("function g(o) ran_g() end", {"g"});
    PBase object;
    lua_State* state = persistentState(*script);
    // Records what the scheduler answers when called from inside the batch.
    struct Probe
    {
        PScheduler* m_scheduler;
        PScript* m_other;
        PBase* m_object;
        PResult m_nested = PE_NO_ERROR;
        // Starts at PE_NOT_FOUND, so a PE_NO_ERROR result proves the removal was accepted.
        PResult m_removed = PE_NOT_FOUND;
        PScript* m_current = nullptr;
    } probe{&m_scheduler, other.get(), &object};
    lua_pushlightuserdata(state, &probe);
    lua_pushcclosure(
        state,
        [](lua_State* lua)
        {
            auto* p = static_cast<Probe*>(lua_touserdata(lua, lua_upvalueindex(1)));
            // Any frame number; the nested batch is refused before it runs.
            p->m_nested = p->m_scheduler->executeScripts(7);
            // Removes other's entry while the batch is still running.
            p->m_removed = p->m_scheduler->removeScript(p->m_other, p->m_object, "g");
            // Read from inside the running entry.
            p->m_current = PScheduler::GetCurrentScript();
            return 0;
        },
        1);
    lua_setglobal(state, "probe");
    // other is added first, so it would run after script; the removal makes the batch skip it, so
    // no ran_g is printed.
    ASSERT_EQ(m_scheduler.addScript(other.get(), &object, nullptr, "g", 1, nullptr), PE_NO_ERROR);
    ASSERT_EQ(m_scheduler.addScript(script.get(), &object, nullptr, "f", 1, state), PE_NO_ERROR);

    PlinthTest::PrintCapture capture;
    ASSERT_EQ(m_scheduler.executeScripts(0), PE_NO_ERROR);
    EXPECT_EQ(probe.m_nested, PE_UNSUPPORTED);
    EXPECT_TRUE(capture.contains(3, "Unable to execute more than one batch of scripts at once"));
    EXPECT_EQ(probe.m_removed, PE_NO_ERROR);
    EXPECT_EQ(probe.m_current, script.get());
    // The removed entry was skipped for the rest of the batch and freed at
    // its end.
    EXPECT_TRUE(ErrorMessages(capture).empty());
    // After the batch only script's entry remains, so the removed entry was freed.
    EXPECT_EQ(m_scheduler.getScheduledScripts()->m_next, nullptr);
    // Outside a batch no scheduler is current.
    EXPECT_EQ(PScheduler::GetCurrentScheduler(), nullptr);
}

TEST_F(SchedulerTest, ImagesAreTakenAndReleasedAsAStack)
{
    PlinthTest::PrintCapture capture;
    PExecutionImage* first = m_scheduler.getExecutionImage();
    PExecutionImage* second = m_scheduler.getExecutionImage();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A third take fails: the fixture added only two images.
    EXPECT_EQ(m_scheduler.getExecutionImage(), nullptr);
    EXPECT_TRUE(capture.contains(3, "No more execution images, reached maximum of 2."));
    // Images come back in reverse order of taking, so first cannot go while second is held.
    EXPECT_EQ(m_scheduler.releaseExecutionImage(first), PE_INVALID_ARGUMENT);
    EXPECT_TRUE(capture.contains(3, "Execution image is being released out of sequence."));
    // The refused release leaves both images counted as in use.
    EXPECT_EQ(m_scheduler.getExecutionImagesInUse(), 2u);
    EXPECT_EQ(m_scheduler.releaseExecutionImage(second), PE_NO_ERROR);
    EXPECT_EQ(m_scheduler.releaseExecutionImage(first), PE_NO_ERROR);
    // With none held, any release is refused.
    EXPECT_EQ(m_scheduler.releaseExecutionImage(first), PE_INVALID_ARGUMENT);
    EXPECT_TRUE(capture.contains(3, "All execution images are already released."));
    // A block too small for the libraries makes no image.
    EXPECT_EQ(m_scheduler.addExecutionImage(4096), PE_OUT_OF_MEMORY);
}

TEST(PUtilityScripting, ListsTheFourLibrariesWhileInitialised)
{
    PUtilityScripting module;
    ASSERT_EQ(module.initialize(), PE_NO_ERROR);
    std::vector<std::string> names;
    // The list holds luaL_Reg entries; only the names are compared.
    for (const luaL_Reg& library : PUtilityScripting::GetScriptLibraries())
    {
        names.push_back(library.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"math", "bit32", "string", "coroutine"}));
    EXPECT_EQ(module.terminate(), PE_NO_ERROR);
    EXPECT_EQ(PUtilityScripting::GetScriptLibraries().getCount(), 0u);
}

TEST_F(SchedulerTest, ValuesCopyBetweenStatesAndScriptedMethodsCall)
{
    lua_State* source = CreateScriptState();
    lua_State* destination = CreateScriptState();
    // Handing the states to the fixture makes TearDown close them.
    m_states = {source, destination};
    PBase object;
    lua_pushnil(source);
    lua_pushboolean(source, 1);
    lua_pushnumber(source, 2.5);
    lua_pushstring(source, "abc");
    // Pushes the object as a Plinth object tagged with the PScript class descriptor.
    PushPlinthObject(source, &object, PScript::GetClassDescriptor());
    lua_newtable(source);
    PlinthTest::PrintCapture capture;
    // Copies stack slots 1 to 6 and leaves the source stack untouched.
    ASSERT_EQ(CopyScriptValues(source, destination, 1, 6), PE_NO_ERROR);
    EXPECT_EQ(lua_gettop(source), 6);
    // Five values arrive: the table is reported at level 1 and skipped, yet the copy still
    // succeeds.
    ASSERT_EQ(lua_gettop(destination), 5);
    EXPECT_TRUE(lua_isnil(destination, 1));
    EXPECT_TRUE(lua_toboolean(destination, 2));
    EXPECT_EQ(lua_tonumber(destination, 3), 2.5);
    EXPECT_STREQ(lua_tostring(destination, 4), "abc");
    ASSERT_NE(CheckPlinthObject(destination, 5), nullptr);
    // The copied value refers to the same native object.
    EXPECT_EQ(CheckPlinthObject(destination, 5)->m_object, &object);
    EXPECT_TRUE(
        capture.contains(1, "Unsupported type being copied between script contexts: 'table'"));
    // Copying from a state into itself, from index 0, or from a null state is refused.
    EXPECT_EQ(CopyScriptValues(source, source, 1, 1), PE_INVALID_ARGUMENT);
    EXPECT_EQ(CopyScriptValues(source, destination, 0, 1), PE_INVALID_ARGUMENT);
    EXPECT_EQ(CopyScriptValues(nullptr, destination, 1, 1), PE_NULL_POINTER);

    // With no batch running the method runs in the calling state: one result
    // on top of the arguments.
    auto script = MakeScript("function twice(x) return x * 2 end", {});
    PClassCallableMethodScript method(PScript::GetClassDescriptor(), "twice", script.get(),
                                      "twice");
    lua_settop(source, 0);
    lua_pushnumber(source, 21);
    // call returns the number of results, here 1; 21 * 2 = 42.
    ASSERT_EQ(method.m_caller->call(source), 1);
    EXPECT_EQ(lua_tonumber(source, -1), 42);
    PClassCallableMethodScript missing(PScript::GetClassDescriptor(), "gone", script.get(), "gone");
    // An unknown function gives no results and a level 3 error.
    EXPECT_EQ(missing.m_caller->call(source), 0);
    EXPECT_TRUE(capture.contains(3, "Unable to find entry point 'gone'"));
}

// Shorthand for the type word the scripting layer uses for T.
template <class T>
PTypeWord TypeOf()
{
    return PScripting::PInternal::GetScriptArgumentType<T>();
}

// A scripted method called natively hands each kind of argument to the
// script and takes the script's value back as the declared return type.
TEST_F(SchedulerTest, VcallPassesArgumentsAndResultsOfEveryKind)
{
    auto script = MakeScript(
        "function echo(self, value) return value end\n"
        "function sub(self, a, b) return a - b end\n"
        "function me(self) return self end",
        {});
    PClassCallableMethodScript echo(PScript::GetClassDescriptor(), "echo", script.get(), "echo");
    PClassCallableMethodScript sub(PScript::GetClassDescriptor(), "sub", script.get(), "sub");
    PClassCallableMethodScript me(PScript::GetClassDescriptor(), "me", script.get(), "me");
    PBase target;
    PBase other;
    // echo's caller is reused for every kind of value below.
    PCallerScript& caller = echo.m_callerScript;
    // Run inside a batch so both images are free for vcall.
    runInBatch(
        [&]
        {
            PScriptReturnHolder holder;
            ASSERT_EQ(caller.vcall(&target, TypeOf<bool>(), &holder, true), 1);
            EXPECT_TRUE(holder.get<bool>());
            // A negative char survives the round trip.
            ASSERT_EQ(caller.vcall(&target, TypeOf<char>(), &holder, char(-3)), 1);
            EXPECT_EQ(holder.get<char>(), -3);
            ASSERT_EQ(caller.vcall(&target, TypeOf<uint16_t>(), &holder, uint16_t(65535)), 1);
            EXPECT_EQ(holder.get<uint16_t>(), 65535);
            ASSERT_EQ(caller.vcall(&target, TypeOf<int32_t>(), &holder, -5), 1);
            EXPECT_EQ(holder.get<int32_t>(), -5);
            ASSERT_EQ(caller.vcall(&target, TypeOf<uint32_t>(), &holder, 4000000000u), 1);
            EXPECT_EQ(holder.get<uint32_t>(), 4000000000u);
            // 64-bit integers travel as their low 32 bits and come back
            // sign-extended.
            ASSERT_EQ(caller.vcall(&target, TypeOf<int64_t>(), &holder, int64_t(0x100000007)), 1);
            EXPECT_EQ(holder.get<int64_t>(), 7);
            // 0xFFFFFFFF is all ones in the low 32 bits; read back sign-extended as int64 it is
            // -1.
            ASSERT_EQ(caller.vcall(&target, TypeOf<uint64_t>(), &holder, uint64_t(0xFFFFFFFF)), 1);
            EXPECT_EQ(holder.get<int64_t>(), -1);
            ASSERT_EQ(caller.vcall(&target, TypeOf<float>(), &holder, 0.5f), 1);
            EXPECT_EQ(holder.get<float>(), 0.5f);
            ASSERT_EQ(caller.vcall(&target, TypeOf<double>(), &holder, 2.25), 1);
            EXPECT_EQ(holder.get<double>(), 2.25);
            ASSERT_EQ(caller.vcall(&target, TypeOf<PBase*>(), &holder, &other), 1);
            EXPECT_EQ(holder.get<PBase*>(), &other);
            ASSERT_EQ(
                caller.vcall(&target, TypeOf<PBase*>(), &holder, static_cast<PBase*>(nullptr)), 1);
            EXPECT_EQ(holder.get<PBase*>(), nullptr);
            // A number comes back as the integer type asked for.
            ASSERT_EQ(caller.vcall(&target, TypeOf<int32_t>(), &holder, 2.75), 1);
            EXPECT_EQ(holder.get<int32_t>(), 2);

            // The arguments follow the object in order.
            ASSERT_EQ(sub.m_callerScript.vcall(&target, TypeOf<int32_t>(), &holder, 10, 3), 1);
            EXPECT_EQ(holder.get<int32_t>(), 7);
            // The script's self is the target object itself.
            ASSERT_EQ(me.m_callerScript.vcall(&target, TypeOf<PBase*>(), &holder), 1);
            EXPECT_EQ(holder.get<PBase*>(), &target);

            // The packed form with its own type list.
            const PTypeWord types[] = {TypeOf<double>(), TypeOf<int32_t>(), 0};
            // A double at offset 0, then an int32 at offset 8.
            struct
            {
                double first = 1.5;
                int32_t second = 4;
            } packed;
            const uint8_t* cursor = reinterpret_cast<const uint8_t*>(&packed);
            PScriptReturnHolder listed{types};
            // The cursor is advanced past each argument it reads.
            ASSERT_EQ(sub.m_callerScript.vcall(&target, TypeOf<double>(), &listed, cursor), 1);
            // 1.5 - 4 = -2.5.
            EXPECT_EQ(listed.get<double>(), -2.5);
            // Advanced by 8 + 4 = 12 bytes, the sizes read, not the padded size of the struct.
            EXPECT_EQ(cursor, reinterpret_cast<const uint8_t*>(&packed) + 12);
            // The call gave its image back.
            EXPECT_EQ(m_scheduler.getExecutionImagesInUse(), 0u);
        });
}

TEST_F(SchedulerTest, VcallReportsWhatItCannotDoAndReturnsZero)
{
    auto script = MakeScript(
        "function sub(self, a, b) return a - b end\n"
        "function fail(self) local x = nil; return x.y end",
        {});
    PClassCallableMethodScript sub(PScript::GetClassDescriptor(), "sub", script.get(), "sub");
    PClassCallableMethodScript fail(PScript::GetClassDescriptor(), "fail", script.get(), "fail");
    PClassCallableMethodScript gone(PScript::GetClassDescriptor(), "gone", script.get(), "gone");
    // An empty entry-point name, refused at call time.
    PClassCallableMethodScript empty(PScript::GetClassDescriptor(), "empty", script.get(), "");
    PBase target;
    PScriptReturnHolder holder;

    // Outside a batch no image exists to run in.
    PlinthTest::PrintCapture capture;
    // Outside any batch, vcall cannot get an image and returns 0.
    EXPECT_EQ(sub.m_callerScript.vcall(&target, TypeOf<int32_t>(), &holder, 1, 2), 0);
    EXPECT_TRUE(capture.contains(3, "Unable to get script context in which to execute."));

    runInBatch(
        [&]
        {
            const uint8_t* cursor = nullptr;
            // A null holder is refused before anything runs.
            EXPECT_EQ(sub.m_callerScript.vcall(&target, TypeOf<int32_t>(), nullptr, cursor), 0);
            EXPECT_TRUE(capture.contains(3, "No return encapsulator passed to vcall."));
            PScriptReturnHolder untyped;
            // A holder without a type list cannot describe the packed arguments.
            EXPECT_EQ(sub.m_callerScript.vcall(&target, TypeOf<int32_t>(), &untyped, cursor), 0);
            EXPECT_TRUE(capture.contains(3, "No argument types passed to dynamic script method"));
            // A packed call through the caller interface has no types either.
            {
                PlinthTest::PrintCapture packedCapture;
                // Two 64-bit words to receive the result.
                uint64_t result[2] = {};
                EXPECT_EQ(
                    sub.m_caller->callWithArguments(&target, TypeOf<int32_t>(), result, cursor), 0);
                EXPECT_TRUE(packedCapture.contains(3, "No argument types passed"));
            }

            EXPECT_EQ(empty.m_callerScript.vcall(&target, TypeOf<int32_t>(), &holder), 0);
            EXPECT_TRUE(capture.contains(3, "Scripted method contains no entry point."));
            EXPECT_EQ(gone.m_callerScript.vcall(&target, TypeOf<int32_t>(), &holder), 0);
            EXPECT_TRUE(capture.contains(3, "Unable to find entry point 'gone'"));
            // Indexing a nil local makes lua_pcall fail; vcall returns 0.
            EXPECT_EQ(fail.m_callerScript.vcall(&target, TypeOf<int32_t>(), &holder), 0);
            EXPECT_TRUE(capture.contains(3, "execute: lua_pcall failed - error code: 2"));

            // A text cannot be handed over: it is left out, and the next
            // arguments still arrive.
            const PTypeWord types[] = {MakeTypeWord(PGetType<char>(), true), TypeOf<int32_t>(),
                                       TypeOf<int32_t>(), 0};
            struct
            {
                const char* text = "skipped";
                int32_t a = 10;
                int32_t b = 3;
            } packed;
            cursor = reinterpret_cast<const uint8_t*>(&packed);
            PScriptReturnHolder listed{types};
            ASSERT_EQ(sub.m_callerScript.vcall(&target, TypeOf<int32_t>(), &listed, cursor), 1);
            EXPECT_EQ(listed.get<int32_t>(), 7);
            EXPECT_TRUE(capture.contains(1, "Unable to copy argument 1 from varargs list"));

            // A result of a type no script value gives.
            EXPECT_EQ(
                sub.m_callerScript.vcall(
                    &target, MakeTypeWord(PScript::GetClassDescriptor(), false), &holder, 5, 1),
                0);
            EXPECT_TRUE(capture.contains(1, "Unable to get return value context"));

            // Every path gave its image back; with none left the call fails.
            EXPECT_EQ(m_scheduler.getExecutionImagesInUse(), 0u);
            // Both images are now held, so the next vcall has none to use.
            PExecutionImage* first = m_scheduler.getExecutionImage();
            PExecutionImage* second = m_scheduler.getExecutionImage();
            EXPECT_EQ(sub.m_callerScript.vcall(&target, TypeOf<int32_t>(), &holder, 1, 2), 0);
            EXPECT_TRUE(capture.contains(3, "No more execution images, reached maximum of 2."));
            // Released in reverse order, as the stack rule requires.
            m_scheduler.releaseExecutionImage(second);
            m_scheduler.releaseExecutionImage(first);
        });
}

TEST(PAsyncProcessBuffer, BatchesJoinOneBufferAndHeadersRunOnce)
{
    PAsyncProcessBuffer buffer;
    // A batch that does nothing, used only for add and remove.
    struct Batch final : PAsyncProcessBatch
    {
        PResult process() override { return PE_NO_ERROR; }
    } batch, stranger;
    PlinthTest::PrintCapture capture;
    // Removing a batch that was never added is an error.
    EXPECT_EQ(buffer.remove(&stranger), PE_NOT_FOUND);
    EXPECT_TRUE(capture.contains(3, "Batch is not added to this buffer"));
    EXPECT_EQ(buffer.add(&batch), PE_NO_ERROR);
    // Adding the same batch twice is refused.
    EXPECT_EQ(buffer.add(&batch), PE_ALREADY_EXISTS);
    EXPECT_EQ(buffer.getFirstBatch(), &batch);

    // Static, so the lambda below needs no capture and can be stored in m_process.
    static int s_runs = 0;
    PAsyncProcessHeader header;
    header.m_process = [](PAsyncProcessHeader*)
    {
        ++s_runs;
        return PE_NO_ERROR;
    };
    buffer.addHeader(&header);
    // process runs the added header once.
    EXPECT_EQ(buffer.process(), PE_NO_ERROR);
    // The process set no result object, so it reads null.
    EXPECT_EQ(header.getAsyncResult().m_object, nullptr);
    EXPECT_EQ(s_runs, 1);
    EXPECT_EQ(header.m_state.load(), PAsyncProcessHeader::kDone);
}

// A header of about a quarter block that logs its id when it runs.
struct LoggedHeader final : PAsyncProcessHeader
{
    LoggedHeader(uint32_t id, std::vector<uint32_t>* log) : m_id(id), m_log(log)
    {
        // A captureless lambda; the base pointer is cast back to LoggedHeader to reach the id and
        // log.
        m_process = [](PAsyncProcessHeader* header)
        {
            auto* self = static_cast<LoggedHeader*>(header);
            self->m_log->push_back(self->m_id);
            return PE_NO_ERROR;
        };
    }
    // Counts destructions, so the tests can see when the buffer destroys headers.
    ~LoggedHeader() { ++s_destroyed; }

    uint32_t m_id;
    std::vector<uint32_t>* m_log;
    uint8_t m_payload[1000] = {};
    static inline int s_destroyed = 0;
};

// A header class with a table of virtual functions: its header part does
// not start the object.
struct VirtualHeader : PAsyncProcessHeader
{
    explicit VirtualHeader(std::vector<uint32_t>* log) : m_log(log)
    {
        m_process = [](PAsyncProcessHeader* header)
        {
            // The static_cast moves from the base part to the full object, which here starts
            // elsewhere.
            static_cast<VirtualHeader*>(header)->ran();
            return PE_NO_ERROR;
        };
    }
    // Adds to LoggedHeader's counter, so one total covers both header kinds.
    virtual ~VirtualHeader() { ++LoggedHeader::s_destroyed; }
    // 1000 marks this header in the log, apart from the numeric ids.
    virtual void ran() { m_log->push_back(1000); }

    std::vector<uint32_t>* m_log;
};

// Walks the buffer's linked list of headers from m_firstHeader.
uint32_t CountHeaders(const PAsyncProcessBuffer& buffer)
{
    uint32_t count = 0;
    for (const PAsyncProcessHeader* h = buffer.m_firstHeader; h != nullptr; h = h->m_next)
    {
        ++count;
    }
    return count;
}

TEST(PAsyncProcessBuffer, TheRingBuildsHeadersAndRetiresFinishedBlocksOldestFirst)
{
    // The counter is static and shared, so it is reset before counting.
    LoggedHeader::s_destroyed = 0;
    std::vector<uint32_t> log;
    {
        PAsyncProcessBuffer buffer;
        PlinthTest::PrintCapture capture;
        // Before initializeRing no header can be made.
        EXPECT_EQ(buffer.createHeader<LoggedHeader>(0u, &log), nullptr);
        EXPECT_TRUE(capture.contains(3, "Async process buffer has no ring"));
        ASSERT_EQ(buffer.initializeRing(2), PE_NO_ERROR);
        // The ring can be set up only once.
        EXPECT_EQ(buffer.initializeRing(2), PE_INVALID_ARGUMENT);

        // Three headers fill a block; two blocks, then the ring is full.
        std::vector<LoggedHeader*> headers;
        // Six headers: three per block, two blocks.
        for (uint32_t id = 0; id < 6; ++id)
        {
            headers.push_back(buffer.createHeader<LoggedHeader>(id, &log));
            ASSERT_NE(headers.back(), nullptr);
        }
        EXPECT_EQ(buffer.getLiveBlockCount(), 2u);
        // A seventh header finds both blocks full.
        EXPECT_EQ(buffer.createHeader<LoggedHeader>(6u, &log), nullptr);
        EXPECT_TRUE(capture.contains(3, "Async process buffer is full"));

        // A block goes only once every header in it is done.
        headers[0]->getAsyncResult();
        // Nothing retires: headers 1 and 2 in the first block are not done.
        EXPECT_EQ(buffer.retireFinishedBlocks(), 0u);
        ASSERT_EQ(buffer.process(), PE_NO_ERROR);
        // Header 0 ran only once: process does not run it again.
        EXPECT_EQ(log, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        // Finished headers are not destroyed until their block is retired.
        EXPECT_EQ(LoggedHeader::s_destroyed, 0);

        // Room is made by retiring both blocks; their headers leave the list.
        LoggedHeader* next = buffer.createHeader<LoggedHeader>(6u, &log);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(LoggedHeader::s_destroyed, 6);
        // The retired headers left the list; only the new one remains.
        EXPECT_EQ(buffer.m_firstHeader, next);
        EXPECT_EQ(CountHeaders(buffer), 1u);
        EXPECT_EQ(buffer.getLiveBlockCount(), 1u);

        // Round after round the ring wraps and the headers run in order.
        for (uint32_t id = 7; id < 67; ++id)
        {
            ASSERT_NE(buffer.createHeader<LoggedHeader>(id, &log), nullptr) << id;
            if (id % 4 == 0)
            {
                ASSERT_EQ(buffer.process(), PE_NO_ERROR);
            }
        }
        ASSERT_EQ(buffer.process(), PE_NO_ERROR);
        // 67 ids in all, 0 to 66, each logged once and in order.
        ASSERT_EQ(log.size(), 67u);
        for (uint32_t id = 0; id < 67; ++id)
        {
            EXPECT_EQ(log[id], id);
        }
        // Two blocks of three hold at most six live headers.
        EXPECT_LE(CountHeaders(buffer), 6u);
        // A header whose class has virtual functions runs and is destroyed
        // through its own class.
        VirtualHeader* virtualHeader = buffer.createHeader<VirtualHeader>(&log);
        ASSERT_NE(virtualHeader, nullptr);
        // Confirms that the base part really starts away from the object's start.
        ASSERT_NE(static_cast<void*>(virtualHeader),
                  static_cast<void*>(static_cast<PAsyncProcessHeader*>(virtualHeader)));
        ASSERT_EQ(buffer.process(), PE_NO_ERROR);
        EXPECT_EQ(log.back(), 1000u);
        // One header never started: the buffer still lets it go.
        ASSERT_NE(buffer.createHeader<LoggedHeader>(67u, &log), nullptr);
    }
    // 6 early headers, id 6, ids 7 to 66 (60 headers), the virtual header and id 67: 6 + 1 + 60 +
    // 1 + 1 = 69.
    EXPECT_EQ(LoggedHeader::s_destroyed, 69);
    // 67 logged ids plus the 1000 marker; id 67 never ran.
    EXPECT_EQ(log.size(), 68u);
}

TEST(PAsyncProcessBuffer, AProcessRunningOnAnotherThreadIsAwaitedAndOutlivedByItsRing)
{
    // Finished processes, counted as their last step.
    static std::atomic<int> s_finished;
    s_finished = 0;
    struct SlowHeader final : PAsyncProcessHeader
    {
        SlowHeader()
        {
            m_process = [](PAsyncProcessHeader* header)
            {
                auto* self = static_cast<SlowHeader*>(header);
                // The delay keeps the process running while the main thread reaches getAsyncResult
                // or terminate.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                ++self->m_runs;
                // getAsyncResult returns this result, so the test can tell which header it came
                // from.
                self->m_result.m_object = self;
                ++s_finished;
                return PE_NO_ERROR;
            };
        }
        std::atomic<int> m_runs = 0;
    };
    // Bounds the test's running time if a wait never ends.
    PlinthTest::RunWithTimeLimit(
        []
        {
            PAsyncProcessBuffer buffer;
            ASSERT_EQ(buffer.initializeRing(1), PE_NO_ERROR);
            SlowHeader* awaited = buffer.createHeader<SlowHeader>();
            ASSERT_NE(awaited, nullptr);
            // Only the first tryStart claims the header.
            ASSERT_TRUE(awaited->tryStart());
            EXPECT_FALSE(awaited->tryStart());
            // The claimed header runs on another thread.
            std::thread worker([awaited] { awaited->run(); });
            // The caller waits for the other thread instead of running it.
            EXPECT_EQ(awaited->getAsyncResult().m_object, awaited);
            EXPECT_EQ(awaited->m_runs.load(), 1);
            worker.join();
            // process skips a header another thread already ran: m_runs stays 1.
            ASSERT_EQ(buffer.process(), PE_NO_ERROR);
            EXPECT_EQ(awaited->m_runs.load(), 1);

            // The ring is not freed under a process still running.
            SlowHeader* running = buffer.createHeader<SlowHeader>();
            ASSERT_NE(running, nullptr);
            ASSERT_TRUE(running->tryStart());
            std::thread late([running] { running->run(); });
            // terminate waits for the running process before letting the ring go: both processes
            // have finished, and no block is live.
            buffer.terminate();
            EXPECT_EQ(s_finished.load(), 2);
            EXPECT_EQ(buffer.getLiveBlockCount(), 0u);
            // The thread is joined only after terminate has waited for its process.
            late.join();
        });
}

}  // namespace
