// The operating-system half of the save system's folders and files: what a
// path names, making, checking and erasing folders, folder times, and writing
// a file so that it replaces the old one whole or not at all. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace savesystem::win32
{

// Bytes of every save path buffer, terminator included.
constexpr size_t kPathCapacity = 260;

// The folder separator of save paths.
constexpr char kPathSeparator = '/';

// The maker's and the product's folders, below both the local folder (the
// settings file) and the roaming folder (the save data).
constexpr const char* kMakerFolder = "Quillfen";
constexpr const char* kProductFolder = "Orevault";

// The user's local data folder by the XDG rules: $XDG_CONFIG_HOME when it is
// an absolute path, else ~/.config. Empty when neither can be had.
std::string getLocalDataFolder();

// The user's roaming data folder: $XDG_DATA_HOME when it is an absolute path,
// else ~/.local/share. Empty when neither can be had.
std::string getRoamingDataFolder();

// Appends a separator unless the text already ends with one, then name: 0, or
// 22 (the buffer unchanged) when the result and its terminator do not fit in
// capacity bytes.
int32_t appendPath(char* buffer, size_t capacity, const char* name);

enum class PathKind
{
    Missing,  // nothing of that name, or a folder on the way is missing
    File,     // anything that is not a folder
    Folder,
    Error,  // the system could not tell (no access, a link loop, ...)
};

// What the path names, following links.
PathKind queryPath(const char* path);

// Makes one folder: 0, also when the folder exists already; -1 on any other
// failure, a file of that name among them.
int32_t makeFolder(const char* path);

// 0 for a folder, -3 when nothing of that name exists, -1 for a file or when
// the system cannot tell.
int32_t checkFolder(const char* path);

// Deletes the path with everything in it: 0, also when it does not exist; -1
// when anything is left (the results below the top are not looked at); 22 when
// the path does not fit in a path buffer. A link is deleted, never followed.
int32_t eraseRecursive(const char* path);

// When the path was last written, in whole seconds since 1970-01-01 UTC: 0,
// -3 when it does not exist, -1 when the system cannot tell.
int32_t getLastWriteSeconds(const char* path, int64_t& seconds);

// A file written beside its target and moved over it once it is complete on
// disk, so that the target always holds either its old contents or all of
// the new ones. Dropping the object before commit leaves the target untouched
// and removes the partial file.
class ReplacingFile
{
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Creates the new file in the target's folder; false when it cannot.
    bool open(const char* targetPath);
    // Writes every byte; false when the system took fewer.
    bool write(const void* bytes, size_t count);
    // Flushes the new file to disk and moves it over the target; false (and
    // the target untouched) when any step fails.
    bool commit();

private:
    void discard();

    int m_descriptor = -1;
    char m_targetPath[kPathCapacity] = {};
    // The target's path and a unique suffix.
    char m_temporaryPath[kPathCapacity + 8] = {};
};

}  // namespace savesystem::win32
