// World slots: the worlds stored under the save root, one folder each, named
// "world" and two digits for world numbers 0 to 98. Listing, the lowest free
// number and erasing a world's folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/savesystem/savesystem_results.h"

namespace savesystem::win32
{

// World numbers run from 0 to 98.
constexpr int32_t kWorldSlotCount = 99;

constexpr bool isWorldNumber(int32_t number)
{
    return number >= 0 && number < kWorldSlotCount;
}

// No world: a folder name that is not a world's, or no free number.
constexpr int32_t kNoWorldNumber = -1;

// "world" and the number in two digits ("%s%02d"): world00 to world98.
constexpr const char* kWorldFolderPrefix = "world";

// The world number of a folder name of exactly "world" and two digits with a
// value of 0 to 98; -1 for any other name.
int32_t worldNumberOfFolder(const char* name);

// The path of a world's folder under the save root: 0; -3 for a number
// outside 0 to 98, which no world can have; -1 without a save root; 22 when
// the path does not fit.
int32_t buildWorldFolderPath(int32_t number, char* buffer, size_t capacity);

// Lists the worlds, newest folder first (last-write time; equal times keep
// the order the system lists them in), at most limit of them: 0, or the code
// of why the root cannot be listed, printed with the root and the cause
// (count 0). Only names of exactly "world" and two
// digits with a value of 0 to 98 are worlds; any other entry is not looked at.
int32_t scanWorldFolders(uint32_t& count, int32_t* numbers, uint32_t limit);

// The lowest world number that no world uses: 0, or -4 and -1 when all 99 are
// used, or the listing's error (which the caller shows).
int32_t findFreeWorldNumber(int32_t& number);

// Deletes a world's folder with everything in it: 0, also when it does not
// exist; -3 for a number outside 0 to 98, with nothing touched; else as
// eraseRecursive.
int32_t eraseWorldFolder(int32_t number);

}  // namespace savesystem::win32
