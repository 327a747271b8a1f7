/*
 * Starts and stops the engine once, holding its flags and start time in one function-local state.
 * InitializeEngine runs registration, module initialization, rendering platform, timer, default
 * thread pool and type registry in a fixed order, returning the first failing result.
 * TerminateEngine shuts the modules, timer, pool and classes down and clears the flag. Repeated
 * calls to either are no-ops while the state already matches.
 */
#include "Engine/PlinthEngine.h"

#include <cstdlib>

#include "OS/PlinthTimer.h"
#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "ThreadPool/PlinthThreadPool.h"
#include "rendering/PlinthUtilityRendering.h"

namespace Plinth
{

namespace
{

// The default pool's settings at start-up.
constexpr uint32_t kWorkerWorkspaceSize = 0x40000;
constexpr uint32_t kWorkerStackSize = 0x8000;
constexpr uint32_t kMaximumJobCount = 2048;

struct EngineState
{
    bool initialized = false;
    bool terminateAtExitRegistered = false;
    double startTime = 0.0;
};

EngineState& State()
{
    static EngineState state;
    return state;
}

void TerminateAtExit()
{
    TerminateEngine();
}

}  // namespace

PResult InitializeEngine()
{
    EngineState& state = State();
    // A failed start never sets this flag, so the next call repeats every step from the beginning.
    if (state.initialized)
    {
        return PE_NO_ERROR;
    }
    RegisterObjectModelClasses();
    RegisterEngineModules();

    // A lock left from an earlier run is kept (22).
    (void)PAssetReference::InitializeRegistryLock();

    DeclareCoreClasses();
    // The object model's script methods get their callers once their classes
    // are declared.
    RegisterObjectModelScriptCallers();

    RegisterScriptValueTypes();

    // Modules start in list order. The first failure stops initialization, and the modules already
    // started stay started.
    for (PUtility* module = PUtility::GetFirst(); module != nullptr; module = module->getNext())
    {
        const PResult result = module->initialize();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }

    PResult result = PRendering::InitializePlatform();
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    result = PTimer::Initialize();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    state.startTime = PTimer::GetAbsoluteTime();
    SetEngineStartTime(state.startTime);

    // The pool settings are set ahead of the default pool's initialize call.
    PThreadPool::SetWorkspaceSize(kWorkerWorkspaceSize);
    PThreadPool::SetThreadStackSize(kWorkerStackSize);
    PThreadPool::SetMaxJobCount(kMaximumJobCount);
    result = PThreadPool::GetDefaultPool().initialize();
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    PTypeRegistry& registry = PTypeRegistry::getInstance();
    registry.registerBuiltInTypes();
    registry.registerType(PBase::GetClassDescriptor());
    PNamespace::GetGlobalNamespace()->initializeClasses();

    if (!state.terminateAtExitRegistered)
    {
        // The exit hook is added at most once across restarts. The flag stays false if atexit
        // refuses, so a later start tries again.
        state.terminateAtExitRegistered = std::atexit(TerminateAtExit) == 0;
    }
    // Set last, after every step has succeeded.
    state.initialized = true;
    return PE_NO_ERROR;
}

PResult TerminateEngine()
{
    EngineState& state = State();
    if (!state.initialized)
    {
        return PE_NO_ERROR;
    }
    // Module terminate results are ignored, so every module is asked to stop.
    for (PUtility* module = PUtility::GetFirst(); module != nullptr; module = module->getNext())
    {
        module->terminate();
    }
    PTimer::Terminate();
    PThreadPool::GetDefaultPool().terminate();
    PNamespace::GetGlobalNamespace()->clearClasses();

    // Cleared before the lock result returns, so a failing lock teardown still leaves the engine
    // marked stopped.
    state.initialized = false;
    // 21 when the lock was never created.
    return PAssetReference::TerminateRegistryLock();
}

bool IsEngineInitialized()
{
    return State().initialized;
}

double GetEngineStartTime()
{
    return State().startTime;
}

}  // namespace Plinth
