// The files one save operation reads or writes: the common data (both
// character rosters and the preferences, in the folder "common") and one
// world's data (its map and progress, in its world folder). Each holds the
// in-memory images of its files and the path of its folder once set up.
#pragma once

#include <cstdint>

#include "src/savesystem/savesystem_file_format.h"
#include "src/savesystem/savesystem_files.h"

namespace savesystem::win32
{

class SaveFileSet;

constexpr const char* kCommonFolderName = "common";
constexpr const char* kNormalCharactersFileName = "normal_characters";
constexpr const char* kHardcoreCharactersFileName = "hardcore_characters";
constexpr const char* kPreferencesFileName = "preferences";
constexpr const char* kTileMapFileName = "map";
constexpr const char* kProgressFileName = "progress";

// Results of the file work: 0; -1 an input or output failure; -2 a file that
// does not read (for a world file: also one that is missing); -4 a full disk;
// -5 access refused or a read-only file system; 12 no buffer to write from;
// 13 no memory to read into; 22 a path that does not fit.
//
// Reading goes through the engine's file stream. Writing builds the whole file
// in memory first and puts it on disk beside the old one, which it replaces
// only once it is complete: a failed write never costs the old file. A write
// given a set only adds the file to it; the set's commit puts all its files
// in place together.

class CommonSaveData
{
public:
    // Marks all three images not valid.
    void reset();

    // folderPath = the save root joined with "common"; then makes the folder
    // (create) or checks it: 0, -3 when it is missing, -1, -4, -5, 22. A
    // folder that fails for any reason but being missing is printed with why
    // (a file in its place, refused access, ...).
    int32_t setUpFolder(bool create);
    // Deletes the common folder with everything in it.
    int32_t erase();

    // A missing file leaves its image as it was and gives 0; a file that
    // does not read gives -2, and one the system cannot open or read -1, each
    // leaving the image as it was.
    int32_t readNormalCharacters();
    int32_t readHardcoreCharacters();
    int32_t readPreferences();
    int32_t writeNormalCharacters(SaveFileSet* set = nullptr);
    int32_t writeHardcoreCharacters(SaveFileSet* set = nullptr);
    int32_t writePreferences(SaveFileSet* set = nullptr);

    serialization::CharacterRosterFile normalCharacters;
    serialization::CharacterRosterFile hardcoreCharacters;
    serialization::PreferencesFile preferences;
    char folderPath[kPathCapacity] = {};

private:
    // One common file to or from one image.
    template <typename Image>
    static int32_t readData(const char* path, Image& destination);
    template <typename Image>
    static int32_t writeData(const Image& source, const char* path, SaveFileSet* set);
};

class WorldSaveData
{
public:
    void reset();

    // Stores the number and sets folderPath to its world folder, then makes or
    // checks it as CommonSaveData::setUpFolder. A number outside 0 to 98 gives
    // -3 and touches nothing.
    int32_t setUpFolder(int32_t number, bool create);

    // When the world folder was last written, in seconds since 1970: 0, -3,
    // or the code of why the system cannot tell (printed with it).
    int32_t getLastWriteTime(int64_t& seconds) const;

    // A missing world file gives -2, one the system cannot open or read -1;
    // a failed read leaves the image not valid.
    int32_t readTileMap();
    int32_t readProgress();
    int32_t writeTileMap(SaveFileSet* set = nullptr);
    int32_t writeProgress(SaveFileSet* set = nullptr);

    serialization::TileMapFile tileMap;
    serialization::WorldProgressFile progress;
    int32_t worldNumber = -1;
    char folderPath[kPathCapacity] = {};

private:
    // One world file to or from one image.
    template <typename Image>
    static int32_t readData(const char* path, Image& destination);
    template <typename Image>
    static int32_t writeData(const Image& source, const char* path, SaveFileSet* set);
};

}  // namespace savesystem::win32
