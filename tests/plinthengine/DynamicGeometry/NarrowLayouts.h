// Class layouts of a 32-bit writer for the test files: this program's class
// table re-laid for 4-byte pointers, the way a compiler for that width lays
// the same classes out.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "support/assetfile/AssetFileWriter.h"

namespace PlinthTest
{

// Re-lays every class of the file for pointers of width bytes: pointer
// members, the storage word of engine arrays, the union of a single-element
// array and a string's text take width bytes; class values take their class's
// new size; a polymorphic class's table word shrinks with them; padding that
// only aligned wider words goes. Classes named in keepSize (fixed records of
// a header class) keep their size and alignment. Default images are dropped:
// objects start zeroed, as such a writer would lay its defaults out anew.
void NarrowClassLayouts(PlinthAssetFile::ClusterFile& file, uint32_t width,
                        const std::set<std::string>& keepSize = {});

}  // namespace PlinthTest
