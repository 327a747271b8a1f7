#include "src/savesystem/savesystem_world_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "OS/PlinthFileSystem.h"
#include "PlinthPrint.h"
#include "src/savesystem/savesystem_files.h"
#include "src/savesystem/savesystem_save_system.h"

namespace savesystem::win32
{

namespace
{

constexpr const char* kScanFunction = "savesystem::win32::scanWorldFolders";

// The code of a listing of the root that failed, after a line with the root
// and the cause: the box that follows names neither.
int32_t listingFailed(const char* root, int error)
{
    Plinth::Print(Plinth::PRINT_ERROR, "%s: the worlds could not be listed: %s.\n", kScanFunction,
                  describeFileFailure(root, error).c_str());
    return saveResultOf(error);
}

// A listed world: its number and its folder's last-write time in nanoseconds.
struct WorldEntry
{
    int32_t number;
    int64_t writeTime;
};

}  // namespace

int32_t worldNumberOfFolder(const char* name)
{
    const size_t prefixLength = std::strlen(kWorldFolderPrefix);
    if (std::strncmp(name, kWorldFolderPrefix, prefixLength) != 0)
    {
        return kNoWorldNumber;
    }
    const char* digits = name + prefixLength;
    if (digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9' ||
        digits[2] != '\0')
    {
        return kNoWorldNumber;
    }
    const int32_t number = (digits[0] - '0') * 10 + (digits[1] - '0');
    return isWorldNumber(number) ? number : kNoWorldNumber;
}

int32_t buildWorldFolderPath(int32_t number, char* buffer, size_t capacity)
{
    if (!isWorldNumber(number))
    {
        return kSaveNotFound;
    }
    const char* root = getSaveRootPath();
    if (root[0] == '\0')
    {
        return kSaveIoError;
    }
    char name[16];
    std::snprintf(name, sizeof(name), "%s%02d", kWorldFolderPrefix, static_cast<int>(number));
    const size_t rootLength = std::strlen(root);
    if (rootLength + 1 > capacity)
    {
        return kSavePathTooLong;
    }
    std::memcpy(buffer, root, rootLength + 1);
    return appendPath(buffer, capacity, name);
}

int32_t scanWorldFolders(uint32_t& count, int32_t* numbers, uint32_t limit)
{
    count = 0;
    const char* root = getSaveRootPath();
    if (root[0] == '\0')
    {
        return kSaveIoError;
    }
    Plinth::PFolderListing listing;
    if (const int error = listing.open(root))
    {
        return listingFailed(root, error);
    }
    // Canonical names are unique, so at most one entry per world number.
    WorldEntry entries[kWorldSlotCount];
    uint32_t found = 0;
    char path[kPathCapacity];
    while (const char* name = listing.next())
    {
        const int32_t number = worldNumberOfFolder(name);
        if (number < 0 || found == uint32_t(kWorldSlotCount))
        {
            continue;
        }
        std::snprintf(path, sizeof(path), "%s", root);
        if (appendPath(path, sizeof(path), name) != kSaveSuccess)
        {
            continue;
        }
        int64_t writeTime = std::numeric_limits<int64_t>::min();
        const int error = Plinth::GetLastWriteTime(path, writeTime);
        if (error != 0)
        {
            writeTime = std::numeric_limits<int64_t>::min();
        }
        if (Plinth::GetFileErrorKind(error) == Plinth::PFileErrorKind::NotFound)
        {
            // Gone since the listing.
            continue;
        }
        // A name whose time cannot be read still holds its number, listed
        // last, so that a new world never takes a slot that may be in use.
        entries[found++] = {number, writeTime};
    }
    // A listing cut short would offer the number of a world it did not see
    // for a new one, whose save would then go over that world.
    if (const int error = listing.getError())
    {
        return listingFailed(root, error);
    }
    listing.close();

    std::stable_sort(entries, entries + found,
                     [](const WorldEntry& a, const WorldEntry& b)
                     { return a.writeTime > b.writeTime; });
    count = std::min(found, limit);
    for (uint32_t i = 0; i < count; ++i)
    {
        numbers[i] = entries[i].number;
    }
    return kSaveSuccess;
}

int32_t findFreeWorldNumber(int32_t& number)
{
    number = kNoWorldNumber;
    int32_t numbers[kWorldSlotCount];
    uint32_t count = 0;
    const int32_t result = scanWorldFolders(count, numbers, kWorldSlotCount);
    if (result != kSaveSuccess)
    {
        return result;
    }
    std::sort(numbers, numbers + count);
    int32_t free = 0;
    while (uint32_t(free) < count && numbers[free] == free)
    {
        ++free;
    }
    if (free >= kWorldSlotCount)
    {
        return kSaveNoFreeSlot;
    }
    number = free;
    return kSaveSuccess;
}

int32_t eraseWorldFolder(int32_t number)
{
    char path[kPathCapacity];
    const int32_t result = buildWorldFolderPath(number, path, sizeof(path));
    if (result != kSaveSuccess)
    {
        return result;
    }
    return eraseRecursive(path);
}

}  // namespace savesystem::win32
