// What the kit's own sources share and its users do not see.
#pragma once

#include <Scaleform/GFx/MovieProgram.h>

#include <memory>
#include <string>

namespace Scaleform::GFx
{

// A fresh program of the movie at url, or null when none is registered.
std::unique_ptr<MovieProgram> makeMovieProgram(const std::string& url);

}  // namespace Scaleform::GFx
