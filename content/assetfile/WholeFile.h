// Files the content tools write: whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PlinthAssetFile
{

// Writes bytes as the file at path, whole or not at all: a write that fails
// (a full disk, a folder it cannot write) leaves the file there before as it
// was, and nothing beside it. False when it fails.
bool WriteWholeFile(const std::vector<uint8_t>& bytes, const std::string& path);

}  // namespace PlinthAssetFile
