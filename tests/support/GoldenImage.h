// Golden images of drawn frames: a frame read back from GL is compared with a
// small binary PPM kept beside its test, or recorded in its place when
// OREVAULT_UPDATE_GOLDEN is 1 (look at a recorded image before committing
// it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PlinthTest
{

// frame: width x height RGBA words as glReadPixels gives them, bottom row
// first. The software renderer is deterministic, but another Mesa release
// may round edges differently: a channel may differ by up to 8, and up to
// 0.5 % of the pixels by more. Records (and skips the test) when
// OREVAULT_UPDATE_GOLDEN is 1.
void ExpectMatchesGolden(const std::string& directory, const std::string& name,
                         const std::vector<uint32_t>& frame, int width, int height);

// As above for several frames of one scene, of which one has to match: a
// scene whose animations run on a clock of their own is taken at each of
// their phases. Records the first.
void ExpectOneMatchesGolden(const std::string& directory, const std::string& name,
                            const std::vector<std::vector<uint32_t>>& frames, int width,
                            int height);

}  // namespace PlinthTest
