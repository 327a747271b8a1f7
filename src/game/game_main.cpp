// The game's entry point. The application framework (window, renderer, input,
// the movies) does not exist yet: the program registers the game's modules,
// starts the engine, says so, and stops it again.
#include <thread>

#include "Engine/PlinthEngine.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "src/savesystem/win32/platform_windows_utility.h"
#include "src/savesystem/win32/savesystem_save_system.h"

int main()
{
    using namespace Plinth;
    // The game's modules come first, so that they follow the engine's own in
    // the module list.
    platform::windows::registerPlatformUtility();
    savesystem::win32::registerSaveSystem();

    const unsigned processors = std::thread::hardware_concurrency();
    if (processors > 1)
    {
        SetProcessorCount(processors);
    }

    const PResult result = InitializeEngine();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "Orevault: the engine failed to start: %s\n", PError::GetLastError());
        return 1;
    }
    Print(PRINT_INFORMATION, "Orevault: engine started (%u worker threads)\n",
          PThreadPool::GetDefaultPool().getThreadCount());
    Print(PRINT_INFORMATION, "Orevault: no window, renderer or game yet; stopping the engine\n");
    TerminateEngine();
    Print(PRINT_INFORMATION, "Orevault: engine stopped\n");
    return 0;
}
