// Files the content tools write: whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PlinthAssetFile
{

// Writes bytes as the file at path, whole or not at all: a write that fails
// (a full disk, a folder it cannot write) leaves the file there before as it
// was, and nothing beside it. The file gets the mode a newly created file
// gets (0666 less the umask). False when it fails; systemError (when not null)
// gets the system's error, for Plinth::DescribeFileError.
bool WriteWholeFile(const std::vector<uint8_t>& bytes, const std::string& path,
                    int* systemError = nullptr);

// A write that failed with systemError in words, the path first: "<path> is
// a folder", else "<path>: <the system's text>".
std::string DescribeWriteFailure(const std::string& path, int systemError);

}  // namespace PlinthAssetFile
