// The Cg programs of the sample content's effects (content/effects), read
// from the source tree.
#pragma once

#include <string>

namespace content
{

// The text of one program by its file name ("sprite_vertex.cg"); throws when
// it cannot be read.
std::string ReadEffectSource(const std::string& fileName);

}  // namespace content
