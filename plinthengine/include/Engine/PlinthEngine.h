// Engine start-up and shut-down. Start-up declares the core reflected classes,
// initialises every engine and game module through its PUtility object, then
// starts the clock and the default worker pool and initialises the classes of
// the global namespace; shut-down undoes it. Stands on every core module.
#pragma once

#include "PlinthResult.h"
#include "PlinthUtility.h"
#include "ThreadPool/PlinthThreadPool.h"

namespace Plinth
{

// Starts the engine on the main thread; 0 when it is running already. A
// module's initialise error, a clock that cannot start (PE_UNSUPPORTED) or a worker-pool
// error is returned at once, the engine then staying stopped (modules already
// initialised are not terminated). On success TerminateEngine is also
// registered to run at process exit.
PResult InitializeEngine();

// Stops the engine: every module's terminate in list order (the order of
// initialisation, not its reverse; results ignored), the clock, the default
// pool, then the global namespace is cleared. 0, also when not running.
PResult TerminateEngine();

bool IsEngineInitialized();

// The clock's time (PTimer::GetAbsoluteTime) when the engine started, in
// seconds; the script time counts from it.
double GetEngineStartTime();

// Constructs the engine's own module objects, each a function-local static,
// in the fixed order that makes the module constructed last initialise first.
// Game modules are registered before it; InitializeEngine calls it, and later
// calls do nothing.
void RegisterEngineModules();

// Declares the core reflected classes in their fixed order, PBase first.
void DeclareCoreClasses();

}  // namespace Plinth
