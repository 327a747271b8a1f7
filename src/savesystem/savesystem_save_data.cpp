#include "src/savesystem/savesystem_save_data.h"

#include <cstring>
#include <new>

#include "OS/PlinthFileSystem.h"
#include "PlinthMemory.h"
#include "PlinthPrint.h"
#include "Serialization/PlinthStreamWriter.h"
#include "src/savesystem/savesystem_file_set.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/savesystem/savesystem_world_slots.h"

namespace savesystem::win32
{

using Plinth::Print;
using Plinth::PRINT_ERROR;
using Plinth::PRINT_TRACE;

namespace
{

constexpr const char* kCommonRead = "savesystem::win32::CommonSaveData::readData";
constexpr const char* kCommonWrite = "savesystem::win32::CommonSaveData::writeData";
constexpr const char* kWorldRead = "savesystem::win32::WorldSaveData::readData";
constexpr const char* kWorldWrite = "savesystem::win32::WorldSaveData::writeData";
constexpr const char* kCommonFolder = "savesystem::win32::CommonSaveData::setUpFolder";
constexpr const char* kWorldFolder = "savesystem::win32::WorldSaveData::setUpFolder";
constexpr const char* kWorldTime = "savesystem::win32::WorldSaveData::getLastWriteTime";

// How a missing file reads: the common files keep what the caller put in
// their image, a world file is corrupt.
enum class MissingFile
{
    KeepsImage,
    IsCorrupt,
};

// folder joined with name into path: 0, or -1 for a folder never set up, or
// 22.
int32_t buildFilePath(const char* folder, const char* name, char* path)
{
    if (folder[0] == '\0')
    {
        return kSaveIoError;
    }
    std::strcpy(path, folder);
    return appendPath(path, kPathCapacity, name);
}

// Hands work the path of the file name in folder, or gives the path's error.
template <typename Work>
int32_t withFilePath(const char* folder, const char* name, Work work)
{
    char path[kPathCapacity];
    const int32_t result = buildFilePath(folder, name, path);
    return result != kSaveSuccess ? result : work(path);
}

// A folder that is missing is no failure here: whether it should be there is
// the caller's to say. Any other failure is told with the folder and why,
// since the message box's text names neither.
int32_t setUpFolderAt(const char* function, const char* path, bool create)
{
    int error = 0;
    const int32_t result = create ? makeFolder(path, &error) : checkFolder(path, &error);
    if (result != kSaveSuccess && result != kSaveNotFound)
    {
        Print(PRINT_ERROR, "%s: %s.\n", function, describeFolderFailure(path, error).c_str());
    }
    return result;
}

// Opens the file and reads it into image. A missing file is told apart from
// one that exists but cannot be opened: only the first may be taken as
// absent, the second is an error, so that a later write can never replace a
// file that was merely unreadable.
template <typename Image>
int32_t readImage(const char* function, const char* path, Image& image, MissingFile missing,
                  bool* absent)
{
    Print(PRINT_TRACE, "%s: creating stream reader for filename %s\n", function, path);
    SaveFileReader reader;
    int error = 0;
    if (Plinth::QueryPath(path) == Plinth::PPathKind::Missing ||
        (error = reader.openRegular(path)) != 0)
    {
        if (Plinth::QueryPath(path) == Plinth::PPathKind::Missing)
        {
            *absent = true;
            return missing == MissingFile::KeepsImage ? kSaveSuccess : kSaveCorrupt;
        }
        Print(PRINT_ERROR, "%s: failed to create stream reader for filename %s.\n", function, path);
        Print(PRINT_ERROR, "%s: %s.\n", function, describeFileFailure(path, error).c_str());
        return kSaveIoError;
    }
    Print(PRINT_TRACE, "%s: reading data for filename %s\n", function, path);
    const Plinth::PResult result = image.read(reader);
    Print(PRINT_TRACE, "%s: closing file with filename %s\n", function, path);
    reader.close();
    if (result != Plinth::PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "%s: failed to read data for filename %s.\n", function, path);
        // A read the system failed says nothing of the file: taken for
        // corrupt, a common file would be made again from the creator's data
        // over the player's.
        if (const int error = reader.getError())
        {
            Print(PRINT_ERROR, "%s: %s.\n", function, describeFileFailure(path, error).c_str());
            return kSaveIoError;
        }
        return kSaveCorrupt;
    }
    return kSaveSuccess;
}

// Builds the file in memory and adds it to set; without a set, the file is
// put in place alone.
template <typename Image>
int32_t writeImage(const char* function, const Image& image, const char* path, SaveFileSet* set)
{
    constexpr uint32_t kSize = static_cast<uint32_t>(Image::kFileSize);
    Print(PRINT_TRACE, "%s: allocating in-memory streaming buffer for filename %s\n", function,
          path);
    auto* buffer = static_cast<uint8_t*>(Plinth::AllocateAligned(kSize, 16));
    if (buffer == nullptr)
    {
        Print(PRINT_ERROR, "%s: failed.\n", function);
        return kSaveNoWriteBuffer;
    }

    Plinth::PSerialization::PStreamWriterMemory memory(buffer, kSize);
    const Plinth::PResult streamed = image.write(memory);
    memory.close();
    if (streamed != Plinth::PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "%s: failed in-memory streaming for filename %s.\n", function, path);
        Plinth::Free(buffer);
        return kSaveIoError;
    }

    SaveFileSet single;
    SaveFileSet& files = set != nullptr ? *set : single;
    int32_t result = files.add(function, buffer, kSize, path);
    Plinth::Free(buffer);
    if (result == kSaveSuccess && set == nullptr)
    {
        result = single.commit();
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common data

void CommonSaveData::reset()
{
    normalCharacters.valid = false;
    hardcoreCharacters.valid = false;
    preferences.valid = false;
}

int32_t CommonSaveData::setUpFolder(bool create)
{
    const char* root = getSaveRootPath();
    folderPath[0] = '\0';
    if (root[0] == '\0')
    {
        return kSaveIoError;
    }
    char path[kPathCapacity];
    std::strcpy(path, root);
    const int32_t result = appendPath(path, kPathCapacity, kCommonFolderName);
    if (result != kSaveSuccess)
    {
        return result;
    }
    std::strcpy(folderPath, path);
    return setUpFolderAt(kCommonFolder, folderPath, create);
}

int32_t CommonSaveData::erase()
{
    return folderPath[0] != '\0' ? eraseRecursive(folderPath) : kSaveIoError;
}

template <typename Image>
int32_t CommonSaveData::readData(const char* path, Image& destination)
{
    // Read into a copy, so that a file that fails part-way leaves the
    // destination as it was. On the heap: a worker's stack is small.
    Image* image = new (std::nothrow) Image;
    if (image == nullptr)
    {
        Print(PRINT_ERROR, "%s: failed.\n", kCommonRead);
        return kSaveOutOfMemory;
    }
    bool absent = false;
    const int32_t result = readImage(kCommonRead, path, *image, MissingFile::KeepsImage, &absent);
    if (result == kSaveSuccess && !absent)
    {
        destination = *image;
    }
    delete image;
    return result;
}

template <typename Image>
int32_t CommonSaveData::writeData(const Image& source, const char* path, SaveFileSet* set)
{
    return writeImage(kCommonWrite, source, path, set);
}

int32_t CommonSaveData::readNormalCharacters()
{
    return withFilePath(folderPath, kNormalCharactersFileName,
                        [&](const char* path) { return readData(path, normalCharacters); });
}

int32_t CommonSaveData::readHardcoreCharacters()
{
    return withFilePath(folderPath, kHardcoreCharactersFileName,
                        [&](const char* path) { return readData(path, hardcoreCharacters); });
}

int32_t CommonSaveData::readPreferences()
{
    return withFilePath(folderPath, kPreferencesFileName,
                        [&](const char* path) { return readData(path, preferences); });
}

int32_t CommonSaveData::writeNormalCharacters(SaveFileSet* set)
{
    return withFilePath(folderPath, kNormalCharactersFileName,
                        [&](const char* path) { return writeData(normalCharacters, path, set); });
}

int32_t CommonSaveData::writeHardcoreCharacters(SaveFileSet* set)
{
    return withFilePath(folderPath, kHardcoreCharactersFileName,
                        [&](const char* path) { return writeData(hardcoreCharacters, path, set); });
}

int32_t CommonSaveData::writePreferences(SaveFileSet* set)
{
    return withFilePath(folderPath, kPreferencesFileName,
                        [&](const char* path) { return writeData(preferences, path, set); });
}

// ---------------------------------------------------------------------------
// World data

void WorldSaveData::reset()
{
    tileMap.valid = false;
    progress.valid = false;
}

int32_t WorldSaveData::setUpFolder(int32_t number, bool create)
{
    worldNumber = number;
    folderPath[0] = '\0';
    char path[kPathCapacity];
    const int32_t result = buildWorldFolderPath(number, path, sizeof(path));
    if (result != kSaveSuccess)
    {
        return result;
    }
    std::strcpy(folderPath, path);
    return setUpFolderAt(kWorldFolder, folderPath, create);
}

int32_t WorldSaveData::getLastWriteTime(int64_t& seconds) const
{
    if (folderPath[0] == '\0')
    {
        return kSaveIoError;
    }
    int error = 0;
    const int32_t result = getLastWriteSeconds(folderPath, seconds, &error);
    if (result != kSaveSuccess && result != kSaveNotFound)
    {
        Print(PRINT_ERROR, "%s: %s.\n", kWorldTime, describeFileFailure(folderPath, error).c_str());
    }
    return result;
}

template <typename Image>
int32_t WorldSaveData::readData(const char* path, Image& destination)
{
    bool absent = false;
    const int32_t result =
        readImage(kWorldRead, path, destination, MissingFile::IsCorrupt, &absent);
    if (absent)
    {
        // As after a failed read: the image holds nothing of this world.
        destination.valid = false;
    }
    return result;
}

template <typename Image>
int32_t WorldSaveData::writeData(const Image& source, const char* path, SaveFileSet* set)
{
    return writeImage(kWorldWrite, source, path, set);
}

int32_t WorldSaveData::readTileMap()
{
    return withFilePath(folderPath, kTileMapFileName,
                        [&](const char* path) { return readData(path, tileMap); });
}

int32_t WorldSaveData::readProgress()
{
    return withFilePath(folderPath, kProgressFileName,
                        [&](const char* path) { return readData(path, progress); });
}

int32_t WorldSaveData::writeTileMap(SaveFileSet* set)
{
    return withFilePath(folderPath, kTileMapFileName,
                        [&](const char* path) { return writeData(tileMap, path, set); });
}

int32_t WorldSaveData::writeProgress(SaveFileSet* set)
{
    return withFilePath(folderPath, kProgressFileName,
                        [&](const char* path) { return writeData(progress, path, set); });
}

}  // namespace savesystem::win32
