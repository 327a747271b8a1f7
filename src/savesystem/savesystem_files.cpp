/*
 * Implements the save system's file helpers on the engine's file layer: user data folders taken
 * from environment variables, bounded path joining, making, checking and recursively erasing
 * folders, last-write times, and a stream reader that opens only regular files. saveResultOf turns
 * each system error into a save result code, and describeFileFailure or describeFolderFailure
 * turns it into text. eraseRecursive copies its path into one stack buffer. eraseInPlace extends
 * and truncates that buffer at each level, while EraseFailure keeps the first failure met anywhere
 * in the tree for the printed message.
 */
#include "src/savesystem/savesystem_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "OS/PlinthFileSystem.h"
#include "PlinthPrint.h"
#include "PlinthResult.h"

namespace savesystem::win32
{

namespace
{

constexpr const char* kEraseFunction = "savesystem::win32::eraseRecursive";

// The first file or folder that an erase could not remove, and why.
struct EraseFailure
{
    std::string path;
    int error = 0;
};

// The code of error at buffer; the first failure is kept in first.
int32_t eraseFailed(const char* buffer, int error, EraseFailure& first)
{
    if (error != 0 && first.error == 0)
    {
        first = {buffer, error};
    }
    return saveResultOf(error);
}

// Erases what buffer names; buffer (kPathCapacity bytes) is restored before
// returning. Each level keeps only its folder listing and the path's length,
// so a deep tree does not exhaust a worker's small stack.
int32_t eraseInPlace(char* buffer, EraseFailure& first)
{
    int error = 0;
    // Missing counts as success, so erasing something that is already gone is not an error.
    switch (Plinth::QueryPathEntry(buffer, &error))
    {
        case Plinth::PPathKind::Missing:
            return kSaveSuccess;
        case Plinth::PPathKind::Error:
            return eraseFailed(buffer, error, first);
        case Plinth::PPathKind::File:
            return eraseFailed(buffer, Plinth::RemoveFile(buffer), first);
        case Plinth::PPathKind::Folder:
            break;
    }
    Plinth::PFolderListing listing;
    if ((error = listing.open(buffer)) != 0)
    {
        return eraseFailed(buffer, error, first);
    }
    // The folder's own path length is kept so that each child's name can be cut off after its
    // recursion. This restores buffer for the next entry and for the caller.
    const size_t length = std::strlen(buffer);
    while (const char* name = listing.next())
    {
        // An entry whose path does not fit stays, and so does the folder.
        if (appendPath(buffer, kPathCapacity, name) == kSaveSuccess)
        {
            // A child's result is not returned; its failure only reaches first. The folder's own
            // RemoveFolder below decides this level's code.
            eraseInPlace(buffer, first);
            buffer[length] = '\0';
        }
    }
    // The folder then stays too, and this is why.
    eraseFailed(buffer, listing.getError(), first);
    listing.close();
    return eraseFailed(buffer, Plinth::RemoveFolder(buffer), first);
}

// A user folder by the XDG rules: the variable's value when it is an absolute
// path (a relative one is ignored), else homeFolder below $HOME.
std::string getUserFolder(const char* variable, const char* homeFolder)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == kPathSeparator)
    {
        return value;
    }
    // An absolute variable value is used as it is. For example, with the variable unset, HOME at
    // /h and homeFolder .config, the result is /h/.config.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != kPathSeparator)
    {
        return {};
    }
    std::string folder = home;
    folder += kPathSeparator;
    folder += homeFolder;
    return folder;
}

}  // namespace

int32_t saveResultOf(int systemError)
{
    // Only a full disk and refused access get codes of their own. Every other system error, not
    // found included, becomes the generic I/O code.
    switch (Plinth::GetFileErrorKind(systemError))
    {
        case Plinth::PFileErrorKind::None:
            return kSaveSuccess;
        case Plinth::PFileErrorKind::NoSpace:
            return kSaveNoFreeSpace;
        case Plinth::PFileErrorKind::NotPermitted:
            return kSaveAccessDenied;
        default:
            return kSaveIoError;
    }
}

std::string describeFileFailure(const std::string& path, int systemError)
{
    const Plinth::PFileErrorKind kind = Plinth::GetFileErrorKind(systemError);
    // For a folder or a non-regular file the system text is joined with a space, giving "<path> is
    // a folder"; every other error gets "<path>: <text>".
    const bool isKind =
        kind == Plinth::PFileErrorKind::IsFolder || kind == Plinth::PFileErrorKind::NotRegular;
    return path + (isKind ? " " : ": ") + Plinth::DescribeFileError(systemError);
}

std::string describeFolderFailure(const std::string& path, int systemError)
{
    // Something other than a folder at the path explains the failure better than the system's
    // error, so it is checked first.
    if (Plinth::QueryPath(path.c_str()) == Plinth::PPathKind::File)
    {
        return path + " is a file, not a folder";
    }
    return describeFileFailure(path, systemError);
}

std::string getLocalDataFolder()
{
    return getUserFolder("XDG_CONFIG_HOME", ".config");
}

std::string getRoamingDataFolder()
{
    return getUserFolder("XDG_DATA_HOME", ".local/share");
}

int32_t appendPath(char* buffer, size_t capacity, const char* name)
{
    const size_t length = std::strlen(buffer);
    // An empty buffer counts as not separated, so appending "c" to "" gives "/c", while "a/" and
    // "a" both give "a/c".
    const bool separated = length != 0 && buffer[length - 1] == kPathSeparator;
    const size_t nameLength = std::strlen(name);
    // Buffer "ab" with name "c" needs 2 + 1 + 1 + 1 = 5 bytes, the last for the terminator; when
    // that exceeds capacity nothing is written.
    const size_t needed = length + (separated ? 0 : 1) + nameLength + 1;
    if (needed > capacity)
    {
        return kSavePathTooLong;
    }
    size_t end = length;
    if (!separated)
    {
        buffer[end++] = kPathSeparator;
    }
    std::memcpy(buffer + end, name, nameLength + 1);
    return kSaveSuccess;
}

int32_t makeFolder(const char* path, int* systemError)
{
    const int error = Plinth::MakeFolder(path);
    if (systemError != nullptr)
    {
        *systemError = error;
    }
    return saveResultOf(error);
}

int32_t checkFolder(const char* path, int* systemError)
{
    int unused = 0;
    // Binds error to a local when the caller passes no pointer, so QueryPath always has somewhere
    // to write.
    int& error = systemError != nullptr ? *systemError : unused;
    switch (Plinth::QueryPath(path, &error))
    {
        case Plinth::PPathKind::Folder:
            return kSaveSuccess;
        case Plinth::PPathKind::Missing:
            return kSaveNotFound;
        case Plinth::PPathKind::File:
            // A file where the folder should be has no system error of its own, so it gets the
            // generic I/O code directly.
            return kSaveIoError;
        case Plinth::PPathKind::Error:
            break;
    }
    return saveResultOf(error);
}

int32_t eraseRecursive(const char* path)
{
    char buffer[kPathCapacity];
    const size_t length = std::strlen(path);
    if (length + 1 > kPathCapacity)
    {
        return kSavePathTooLong;
    }
    std::memcpy(buffer, path, length + 1);
    EraseFailure first;
    const int32_t result = eraseInPlace(buffer, first);
    if (result != kSaveSuccess)
    {
        // Printed only when the top failed. first may name a deeper entry, which says more than
        // the top's own error.
        Plinth::Print(Plinth::PRINT_ERROR, "%s: %s could not be erased: %s.\n", kEraseFunction,
                      path, describeFileFailure(first.path, first.error).c_str());
    }
    return result;
}

int32_t getLastWriteSeconds(const char* path, int64_t& seconds, int* systemError)
{
    int64_t nanoseconds = 0;
    const int error = Plinth::GetLastWriteTime(path, nanoseconds);
    if (systemError != nullptr)
    {
        *systemError = error;
    }
    if (error != 0)
    {
        // Not found is told apart here, unlike in saveResultOf, and seconds is left untouched on
        // any failure.
        return Plinth::GetFileErrorKind(error) == Plinth::PFileErrorKind::NotFound
                   ? kSaveNotFound
                   : saveResultOf(error);
    }
    // Whole seconds, rounded down also before 1970.
    seconds = nanoseconds / 1000000000 - (nanoseconds % 1000000000 < 0 ? 1 : 0);
    return kSaveSuccess;
}

int SaveFileReader::openRegular(const char* path)
{
    // Closes any earlier file and resets position, size and error so that a reader can be reused;
    // m_size stays -1 when the open fails.
    close();
    setName(path);
    m_position = 0;
    m_size = -1;
    m_error = 0;
    int error = m_file.open(path);
    // Positions and sizes of a stream are 32-bit.
    if (error == 0 && m_file.getSize() > INT32_MAX)
    {
        m_file.close();
        // A file over INT32_MAX bytes is closed again and reported as EFBIG, since the stream's
        // 32-bit size cannot hold it.
        error = EFBIG;
    }
    if (error != 0)
    {
        // Any open failure, EFBIG included, is reported to the base reader as file not found.
        m_lastOpenResult = Plinth::PE_FILE_NOT_FOUND;
        return error;
    }
    m_size = static_cast<int32_t>(m_file.getSize());
    m_lastOpenResult = Plinth::PE_NO_ERROR;
    return 0;
}

bool SaveFileReader::close()
{
    m_file.close();
    return true;
}

bool SaveFileReader::rewind()
{
    // The position is reset even when the rewind fails; the failure goes to getError.
    m_position = 0;
    const int error = m_file.rewind();
    noteError(error);
    return error == 0;
}

uint32_t SaveFileReader::read(void* buffer, uint32_t count)
{
    size_t done = 0;
    // Returns however many bytes came before any error, so a short count alone cannot tell a
    // failed disk from a short file.
    noteError(m_file.read(buffer, count, done));
    return static_cast<uint32_t>(done);
}

uint32_t SaveFileReader::skipBytes(uint32_t count)
{
    const int error = m_file.skip(count);
    noteError(error);
    // A failed skip reports that no bytes were skipped.
    return error == 0 ? count : 0;
}

void SaveFileReader::noteError(int error)
{
    // Only the first error is kept; later ones, and 0, never replace it.
    if (m_error == 0)
    {
        m_error = error;
    }
}

}  // namespace savesystem::win32
