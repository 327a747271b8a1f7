// Stands for a second game started on the save folder that XDG_DATA_HOME
// names: it starts the save system as the game's start-up does and exits 1
// when that fails. With the argument "hold" it then keeps the save folder,
// says "holding" on its output and waits until its input is closed.
#include <cstdio>
#include <cstring>

#include "src/savesystem/savesystem_save_system.h"

int main(int count, char** arguments)
{
    const bool hold = count > 1 && std::strcmp(arguments[1], "hold") == 0;
    if (savesystem::win32::registerSaveSystem().initialize() != Plinth::PE_NO_ERROR)
    {
        return 1;
    }
    if (hold)
    {
        std::puts("holding");
        std::fflush(stdout);
        while (std::getchar() != EOF)
        {
        }
    }
    return 0;
}
