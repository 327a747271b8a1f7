/*
 * Publishes the game's native extensions on one movie by calling each link function in turn, from
 * collision first to input last. The links return nothing here, so nothing is checked between
 * them.
 */
#include "src/flash/flash_game_extensions.h"

#include "src/flash/flash_collision.h"
#include "src/flash/flash_input_classes.h"
#include "src/flash/flash_mechanics.h"
#include "src/flash/flash_save_data.h"
#include "src/flash/flash_vehicle_motion.h"

namespace flash
{
namespace extensions
{

void linkGameExtensions(Movie& movie)
{
    linkCollisionExtensions(movie);
    linkSimpleMechanicsObject(movie);
    linkRenderTarget(movie);
    linkCharacterSaveData(movie);
    linkPreferencesSaveData(movie);
    linkQuestSaveData(movie);
    linkWorldSaveData(movie);
    linkVehicle(movie);
    linkInputExtensions(movie);
}

}  // namespace extensions
}  // namespace flash
