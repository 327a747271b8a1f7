// The save system's rules for its folders and files, on the engine's file
// system layer: where the user's data folders are, joining paths into the
// 260-byte buffers, making, checking and erasing folders, and folder times,
// each with the save system's result codes. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "OS/PlinthFileSystem.h"
#include "Serialization/PlinthStreamReader.h"
#include "src/savesystem/savesystem_results.h"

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

// A failed file operation in words, the path first: "<path> is a folder",
// "<path> is not a regular file", else "<path>: <the system's text>".
std::string describeFileFailure(const std::string& path, int systemError);

// A folder that could not be made or used, in words: "<path> is a file, not a
// folder" when something else has its name, else as describeFileFailure.
std::string describeFolderFailure(const std::string& path, int systemError);

// Appends a separator unless the text already ends with one, then name: 0, or
// 22 (the buffer unchanged) when the result and its terminator do not fit in
// capacity bytes.
int32_t appendPath(char* buffer, size_t capacity, const char* name);

// Every failure below that the system reports gives its code by
// saveResultOf: -4 a full disk, -5 access refused or a read-only file system,
// -1 any other.

// Makes one folder: 0, also when the folder exists already; a file of that
// name gives -1. systemError (when not null) gets the system's error, 0 for
// none.
int32_t makeFolder(const char* path, int* systemError = nullptr);

// 0 for a folder, -3 when nothing of that name exists, -1 for a file, or the
// code of why the system cannot tell; systemError (when not null) gets the
// system's error, 0 for none.
int32_t checkFolder(const char* path, int* systemError = nullptr);

// Deletes the path with everything in it: 0, also when it does not exist; the
// code of the top's failure when anything is left (the results below the top
// only decide what is printed); 22 when the path does not fit in a path
// buffer. A link is deleted, never followed. Anything left is printed with
// the first file or folder that failed and why, since the top's own error
// ("Directory not empty") does not say it.
int32_t eraseRecursive(const char* path);

// When the path was last written, in whole seconds since 1970-01-01 UTC: 0,
// -3 when it does not exist, or the code of why the system cannot tell;
// systemError (when not null) gets the system's error, 0 for none.
int32_t getLastWriteSeconds(const char* path, int64_t& seconds, int* systemError = nullptr);

// A save file read field by field, as through the engine's file reader, but
// opened only when it is a regular file: a pipe or a device where a save file
// should be would make a reader wait for a writer for ever, which would hold
// the save's thread, and the title's shut-down waiting for it, for ever too.
class SaveFileReader final : public Plinth::PSerialization::PStreamReader
{
public:
    // 0, or the error of Plinth::PRegularFileReader::open (a file larger than
    // a stream can read gives EFBIG).
    int openRegular(const char* path);

    bool open(const char* path) override { return openRegular(path) == 0; }
    bool close() override;
    bool isOpen() const override { return m_file.isOpen(); }
    bool rewind() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t skipBytes(uint32_t count) override;

    // The first system error a read, skip or rewind met since the file was
    // opened; 0 for none. A stream tells its reader only that fewer bytes
    // came than were asked for, which a file cut short gives too: this tells
    // a disk that failed apart from a file that is corrupt.
    int getError() const { return m_error; }

private:
    // Keeps error when it is the first.
    void noteError(int error);

    Plinth::PRegularFileReader m_file;
    int m_error = 0;
};

}  // namespace savesystem::win32
