// The reader of binary asset files: one file into one cluster. It reads the
// header, maps the file's classes onto the program's, lays the objects out in
// one object buffer when every layout matches (the direct path) or converts
// them list by list (the converting path, which also carries files written
// with 4-byte pointers), restores every pointer from the fixup tables, fixes
// the children of header classes (or, for a header class that places them by
// a description of its own, has it lay them out anew once the fixups have
// run) and hands the platform data to the platform layer. Everything a file says is outside input: sizes, counts, offsets and
// indices are checked in 64-bit arithmetic before they are used, and no write
// leaves the object, array or table it belongs to.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth
{
class PCluster;
}

namespace Plinth::PSerialization
{
class PStreamReader;
}

namespace Plinth::PSerialization::PBinary
{

class PClusterHeader;

// The platform layer's part of a load: the index, vertex and texture data
// that follow a file's fixup tables. The rendering module installs one;
// without it a file that carries platform data is refused.
class PPlatformDataLoader
{
public:
    virtual ~PPlatformDataLoader() = default;
    // Creates and maps what the header asks for, before the objects load.
    virtual PResult allocateDataForPlatform(PCluster* cluster, const PClusterHeader& header) = 0;
    // Reads the platform data from the stream (at its start) into place.
    virtual PResult readDataForPlatform(PStreamReader& stream, PCluster* cluster) = 0;
    // Unmaps whatever is still mapped; called on every exit of a load that
    // reached allocateDataForPlatform.
    virtual void unmapData() = 0;
};

// Installs the platform layer's loader (null: none).
void SetPlatformDataLoader(PPlatformDataLoader* loader);
PPlatformDataLoader* GetPlatformDataLoader();

// Reads one file from an open stream into an empty cluster. The cluster's
// post-load passes are left to run (their flags are cleared). On failure the
// cluster holds what was loaded so far, with no list marked constructed; the
// caller destroys it.
PResult loadCluster(PStreamReader& stream, PCluster* cluster);

}  // namespace Plinth::PSerialization::PBinary
