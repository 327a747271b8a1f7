// Seeds of the geometry extras' classes for the GL loader's corpus: a
// skinning network's info packet, an occluder with its instance, and a LOD
// group with a level, each in both byte orders. The engine must be started.
#pragma once

#include <string>

namespace PlinthFuzz
{

void WriteGeometryExtrasSeeds(const std::string& folder);

}  // namespace PlinthFuzz
