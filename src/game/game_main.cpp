// The game's entry point. The application framework does not exist yet: the
// program starts the engine's lowest layer, says so, and stops it again.
#include "PlinthPrint.h"

int main()
{
    Plinth::Print(Plinth::PRINT_INFORMATION, "Orevault: engine foundation started\n");
    Plinth::Print(Plinth::PRINT_INFORMATION, "Orevault: engine foundation stopped\n");
    return 0;
}
