// Publishes every native class and function the game movie calls: the
// collision world, the shape classes, mechanics objects, render targets, the
// save-data classes, the vehicle's move and dispatchContacts and the input
// classes. The shared state's link runs it for each newly loaded game movie.
#pragma once

#include "src/flash/flash_native_class.h"

namespace flash
{
namespace extensions
{

void linkGameExtensions(Movie& movie);

}  // namespace extensions
}  // namespace flash
