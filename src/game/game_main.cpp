// The game's entry point: registers the game's engine modules and the sample
// movies' programs, builds the application object and hands the run to the
// framework. The exit code is nonzero when the run ended on an error.
#include <memory>

#include "OS/PlinthStandardStreams.h"
#include "PlinthPrint.h"
#include "content/movies/sample_movies.h"
#include "framework/PlinthFrameworkWindow.h"
#include "src/flash/flash_player_input.h"
#include "src/game/game_application.h"
#include "src/game/game_platform_culture.h"
#include "src/game/game_render_pass.h"
#include "src/savesystem/savesystem_save_system.h"

int main(int count, char** arguments)
{
    // Before anything opens a descriptor: the save folder's lock and the
    // compile processes' sockets never take the place of a standard one. Where
    // a closed one could not be held, the game does not run; the message
    // reaches whoever reads its error, if that is open.
    if (!Plinth::PrepareStandardStreams())
    {
        Plinth::Print(Plinth::PRINT_ERROR,
                      "Orevault cannot start: its standard input, output or error is closed, "
                      "and neither /dev/null nor a pipe could be opened in its place.\n");
        return 1;
    }

    // In the order the game's objects are built: the application, the
    // players' input state, the save system. The game's modules come before
    // the engine's own, which the engine's start-up registers.
    auto application = std::make_unique<game::GameApplication>();
    PlayerInputState::instance();
    platform::windows::registerPlatformUtility();
    savesystem::win32::registerSaveSystem();
    movies::registerSampleMovies();
    game::registerScenePassTypes();

    const int exitCode = Plinth::PFramework::WinMain(count, arguments);
    const bool failed = application->hasFailed();
    application.reset();
    return exitCode != 0 ? exitCode : (failed ? 1 : 0);
}
