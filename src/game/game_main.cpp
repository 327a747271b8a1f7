// The game's entry point. The application framework does not exist yet: the
// program starts the engine's lowest layer (print, error report, clock), says
// so, and stops it again.
#include "OS/PlinthTimer.h"
#include "PlinthError.h"
#include "PlinthPrint.h"

int main()
{
    using namespace Plinth;
    const PResult result = PTimer::Initialize();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "Orevault: the engine clock could not start: %s\n",
              GetResultMessage(result));
        return 1;
    }
    Print(PRINT_INFORMATION, "Orevault: engine foundation started (clock at %.6f s)\n",
          PTimer::GetAbsoluteTime());
    Print(PRINT_INFORMATION,
          "Orevault: no window, renderer or game yet; stopping the engine foundation\n");
    PTimer::Terminate();
    Print(PRINT_INFORMATION, "Orevault: engine foundation stopped\n");
    return 0;
}
