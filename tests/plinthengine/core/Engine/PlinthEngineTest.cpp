/*
 * Tests engine start-up and shut-down. InitializeEngine runs each registered PUtility module's
 * initialize, lowest priority number first and newest first among equals, begins one timer period
 * and declares the core classes. TerminateEngine stops the modules in that same order, ends the
 * period and clears the class registry. RecordingModule and RecordingClock log what the engine
 * does into a shared call list and into counters; EngineTest resets the list and installs the
 * clock before each test, and stops the engine after it. Other tests cover a failing module,
 * repeated calls, printed output, the mesh instance's level member, and shutdown at process exit
 * inside a child process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "Geometry/PlinthMeshInstance.h"
#include "LOD/PlinthLODGroup.h"
#include "OS/PlinthTimer.h"
#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "support/ChildProcess.h"
#include "support/PrintCapture.h"

using namespace Plinth;

namespace
{

// A function-local static, so the list exists before any module's first call and is shared by
// every test; SetUp clears it.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> s_calls;
    return s_calls;
}

// A module that records its calls; its terminate result is ignored.
class RecordingModule : public PUtility
{
public:
    // Default priority 255. The "Urgent" module with priority 10 shows that a lower number starts
    // earlier.
    explicit RecordingModule(const char* name, int32_t priority = 255,
                             PResult initializeResult = PE_NO_ERROR)
        : PUtility(name, priority), m_initializeResult(initializeResult)
    {
    }

    PResult initialize() override
    {
        Calls().push_back(std::string("initialize ") + getName());
        return m_initializeResult;
    }
    PResult terminate() override
    {
        Calls().push_back(std::string("terminate ") + getName());
        // Terminate always fails here, yet TerminateEngine still returns PE_NO_ERROR in the tests
        // below.
        return PE_UNKNOWN_ERROR;
    }

private:
    PResult m_initializeResult;
};

// The machine's clock, counting the timer periods begun and ended.
class RecordingClock : public PTimerClock
{
public:
    bool beginPeriod(uint32_t milliseconds) override
    {
        ++periodsBegun;
        // Each method forwards to the default clock, so timing stays real and only the counts are
        // added.
        return GetDefaultTimerClock().beginPeriod(milliseconds);
    }
    void endPeriod(uint32_t milliseconds) override
    {
        ++periodsEnded;
        GetDefaultTimerClock().endPeriod(milliseconds);
    }
    uint32_t getMilliseconds() override { return GetDefaultTimerClock().getMilliseconds(); }
    bool queryFrequency(int64_t* frequency) override
    {
        return GetDefaultTimerClock().queryFrequency(frequency);
    }
    bool queryCounter(int64_t* counter) override
    {
        return GetDefaultTimerClock().queryCounter(counter);
    }

    int periodsBegun = 0;
    int periodsEnded = 0;
};

class EngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Calls().clear();
        // Installed before any engine start, so the period InitializeEngine begins is counted.
        PTimer::SetClock(&m_clock);
    }
    void TearDown() override
    {
        // Terminating first stops any engine a failed assertion left running. It also lets the
        // period be ended while the recording clock is still installed.
        TerminateEngine();
        PTimer::SetClock(nullptr);
    }

    RecordingClock m_clock;
};

using Names = std::vector<std::string>;

}  // namespace

// Urgent (10) starts first. First and Second share 255, and Second, constructed later, comes
// before First. Termination repeats this order; it does not reverse it.
TEST_F(EngineTest, ModulesStartNewestFirstAmongEqualsAndStopInTheSameOrder)
{
    RecordingModule first("First");
    RecordingModule second("Second");
    RecordingModule urgent("Urgent", 10);

    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    EXPECT_TRUE(IsEngineInitialized());
    EXPECT_EQ(Calls(), (Names{"initialize Urgent", "initialize Second", "initialize First"}));
    // One start begins exactly one timer period.
    EXPECT_EQ(m_clock.periodsBegun, 1);
    EXPECT_GE(GetEngineStartTime(), 0.0);
    EXPECT_LE(GetEngineStartTime(), PTimer::GetAbsoluteTime());

    Calls().clear();
    EXPECT_EQ(TerminateEngine(), PE_NO_ERROR);
    EXPECT_FALSE(IsEngineInitialized());
    EXPECT_EQ(Calls(), (Names{"terminate Urgent", "terminate Second", "terminate First"}));
    EXPECT_EQ(m_clock.periodsEnded, 1);
}

TEST_F(EngineTest, EngineModulesJoinTheListInTheirFixedOrder)
{
    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    Names engineModules;
    // Walks the global module list. Only the engine's own modules are kept by name, so the test's
    // list order shows their fixed order.
    for (PUtility* module = PUtility::GetFirst(); module != nullptr; module = module->getNext())
    {
        const std::string name = module->getName();
        if (name == "DynamicGeometry" || name == "LOD" || name == "Rendering" ||
            name == "Geometry" || name == "Serialization" || name == "Scene" || name == "Sprite" ||
            name == "Audio" || name == "Scaleform")
        {
            engineModules.push_back(name);
        }
    }
    EXPECT_EQ(engineModules, (Names{"DynamicGeometry", "LOD", "Rendering", "Geometry",
                                    "Serialization", "Scene", "Sprite", "Audio", "Scaleform"}));
    EXPECT_EQ(TerminateEngine(), PE_NO_ERROR);
}

// Constructed as Late, Failing, Early. Newest first gives Early, then Failing; Failing's error
// stops the run before Late and before any timer period begins.
TEST_F(EngineTest, AFailingModuleStopsStartUpBeforeTheClockStarts)
{
    RecordingModule late("Late");
    RecordingModule failing("Failing", 255, PE_RESOURCE_UNAVAILABLE);
    RecordingModule early("Early");

    EXPECT_EQ(InitializeEngine(), PE_RESOURCE_UNAVAILABLE);
    EXPECT_FALSE(IsEngineInitialized());
    EXPECT_EQ(Calls(), (Names{"initialize Early", "initialize Failing"}));
    EXPECT_EQ(m_clock.periodsBegun, 0);

    // The modules that did start are not stopped.
    EXPECT_EQ(TerminateEngine(), PE_NO_ERROR);
    // No terminate calls follow, because the engine never counted as initialized.
    EXPECT_EQ(Calls(), (Names{"initialize Early", "initialize Failing"}));
}

TEST_F(EngineTest, StartingTwiceAndStoppingWhenStoppedChangeNothing)
{
    RecordingModule module("Module");
    // Stopping an engine that never started reports success and calls no module.
    EXPECT_EQ(TerminateEngine(), PE_NO_ERROR);
    EXPECT_TRUE(Calls().empty());

    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    // A second start reports success without initializing anything again.
    EXPECT_EQ(InitializeEngine(), PE_NO_ERROR);
    EXPECT_EQ(Calls(), (Names{"initialize Module"}));
    EXPECT_EQ(m_clock.periodsBegun, 1);

    EXPECT_EQ(TerminateEngine(), PE_NO_ERROR);
    EXPECT_EQ(TerminateEngine(), PE_NO_ERROR);
    EXPECT_EQ(Calls(), (Names{"initialize Module", "terminate Module"}));
    EXPECT_EQ(m_clock.periodsEnded, 1);

    // A stopped engine starts again from the beginning.
    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    EXPECT_EQ(Calls().back(), "initialize Module");
    // After a restart the core classes are declared again.
    EXPECT_NE(PNamespace::GetGlobalNamespace()->findClass("PCluster"), nullptr);
}

// Every module's classes are declared once: a second class of one name (two
// byte arrays of different storage alignment were one) printed a report at
// every start.
TEST_F(EngineTest, StartUpAndShutDownPrintNoReport)
{
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    ASSERT_EQ(TerminateEngine(), PE_NO_ERROR);
    EXPECT_EQ(capture.all().find("already exists"), std::string::npos) << capture.all();
    for (const auto& [level, text] : capture.lines())
    {
        // Any warning or error-level line fails the test, with its level and text in the message.
        EXPECT_TRUE(level != PRINT_WARNING && level < PRINT_ERROR) << level << ": " << text;
    }
}

TEST_F(EngineTest, StartUpDeclaresTheCoreClassesAndShutDownClearsThem)
{
    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    PNamespace* global = PNamespace::GetGlobalNamespace();
    EXPECT_EQ(global->m_state, uint32_t(PNAMESPACE_INITIALIZED));
    for (const char* name :
         {"PBase", "PNamespace", "PClassMember", "PClassDataMemberDynamic", "PClassDescriptor",
          "PClassDescriptorDynamic", "PCluster", "PWorldMatrix", "PCamera", "PCameraProjection",
          "PCameraPerspective", "PCameraOrthographic", "PString"})
    {
        PClassDescriptor* descriptor = global->findClass(name);
        ASSERT_NE(descriptor, nullptr) << name;
        EXPECT_TRUE(descriptor->isDeclared()) << name;
        // Each core class must be declared and must have its buffers built.
        EXPECT_NE(descriptor->m_descriptorFlags & PCLASS_FLAG_BUFFERS_BUILT, 0u) << name;
    }
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    EXPECT_EQ(registry.find("PBase"), PBase::GetClassDescriptor());
    EXPECT_NE(registry.find("PType"), nullptr);
    EXPECT_EQ(registry.find("PCluster"), PCluster::GetClassDescriptor());
    for (const char* name : {"PTimer", "Vector3", "Vector4", "Quat", "Point3", "Matrix3", "Matrix4",
                             "PMatrix4", "PMatrix4x3"})
    {
        EXPECT_NE(registry.find(name), nullptr) << name;
    }

    // Script methods of the core classes can be called.
    PClassCallableMember* isTypeOf = PClassDescriptor::GetClassDescriptor()->findMethod("isTypeOf");
    ASSERT_NE(isTypeOf, nullptr);
    EXPECT_NE(isTypeOf->m_caller, nullptr);

    // The default pool is set up as the engine runs it.
    EXPECT_EQ(PThreadPool::GetWorkspaceSizeSetting(), 0x40000u);
    EXPECT_EQ(PThreadPool::GetThreadStackSizeSetting(), 0x8000u);
    EXPECT_EQ(PThreadPool::GetMaxJobCountSetting(), 2048u);

    // Asset files can be loaded: the serialization module has started and the
    // asset registry has its lock.
    EXPECT_TRUE(PSerialization::PUtilitySerialization::IsRegistered());
    // A second InitializeRegistryLock answers PE_SET_ONCE, which shows the engine had already made
    // the lock.
    EXPECT_EQ(PAssetReference::InitializeRegistryLock(), PE_SET_ONCE);

    ASSERT_EQ(TerminateEngine(), PE_NO_ERROR);
    EXPECT_FALSE(PSerialization::PUtilitySerialization::IsRegistered());
    // After shutdown, terminating the lock answers PE_NOT_INITIALIZED, so shutdown had removed it.
    EXPECT_EQ(PAssetReference::TerminateRegistryLock(), PE_NOT_INITIALIZED);
    EXPECT_TRUE(global->m_classes.isEmpty());
    EXPECT_EQ(global->m_state, uint32_t(PNAMESPACE_NOT_INITIALIZED));
    EXPECT_FALSE(PCluster::GetClassDescriptor()->isDeclared());
}

// Geometry cannot name the LOD module's classes; once the engine has started
// a mesh instance's level member is reflected as a pointer to a level.
TEST_F(EngineTest, StartUpGivesTheMeshInstancesLevelMemberTheLevelClass)
{
    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    PClassDescriptor* instanceClass = PRendering::PMeshInstance::GetClassDescriptor();
    EXPECT_TRUE(instanceClass->isDeclared());
    const PClassDataMember* member = instanceClass->findDataMember("m_lodLevel");
    ASSERT_NE(member, nullptr);
    // The member's type has been resolved to the LOD level's class descriptor.
    EXPECT_EQ(member->m_type, PLOD::PLODLevel::GetClassDescriptor());
    ASSERT_EQ(TerminateEngine(), PE_NO_ERROR);
}

namespace
{

// Read by the exit handler after the test body has returned.
bool g_exitModuleTerminated = false;
bool g_exitBodyPassed = false;

class ExitModule : public PUtility
{
public:
    ExitModule() : PUtility("ExitModule") {}
    PResult terminate() override
    {
        g_exitModuleTerminated = true;
        return PE_NO_ERROR;
    }
};

class CountingJob : public PThreadPoolJob
{
public:
    PResult execute(void*, uint32_t, uint32_t) override
    {
        ++runs;
        return PE_NO_ERROR;
    }
    // Atomic because a pool worker thread increments it while the test thread reads it.
    std::atomic<int> runs{0};
};

// Registered before the engine's own exit handler, so it runs after it.
void CheckEngineStoppedAtExit()
{
    const bool stopped = g_exitModuleTerminated && !IsEngineInitialized();
    // _Exit ends the child at once with 0 only if the body passed and the engine was stopped,
    // otherwise 3. No later handler or test result can change that code.
    std::_Exit(g_exitBodyPassed && stopped ? 0 : 3);
}

}  // namespace

// Run in a child process by the test below: a running engine with worker
// threads is left to process exit.
TEST(EngineAtExit, DISABLED_StartAndLeaveRunning)
{
    // Registered before InitializeEngine; the existing comment on the handler says why this order
    // matters.
    std::atexit(CheckEngineStoppedAtExit);
    // Two processors, so the default pool is expected to run two worker threads, checked below.
    SetProcessorCount(2);
    // Static, so the module outlives the test body and is still registered when the process exits.
    static ExitModule s_module;
    ASSERT_EQ(InitializeEngine(), PE_NO_ERROR);
    PThreadPool& pool = PThreadPool::GetDefaultPool();
    ASSERT_EQ(pool.getThreadCount(), 2u);
    CountingJob job;
    ASSERT_EQ(pool.queueJob(&job), PE_NO_ERROR);
    pool.waitForJob(&job);
    EXPECT_EQ(job.runs.load(), 1);
    // Records success before returning, deliberately leaving the engine and its threads running.
    g_exitBodyPassed = !testing::Test::HasFailure();
}

TEST(EngineAtExit, ProcessExitStopsARunningEngine)
{
    // Runs the disabled test in a child process; its exit code is 0 only when
    // CheckEngineStoppedAtExit found everything stopped.
    EXPECT_EQ(
        PlinthTest::RunDisabledTestInChildProcess("EngineAtExit.DISABLED_StartAndLeaveRunning"), 0);
}
