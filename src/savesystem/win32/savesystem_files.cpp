#include "src/savesystem/win32/savesystem_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlinthResult.h"

namespace savesystem::win32
{

namespace
{

// The errors that mean "nothing of that name": the entry or a folder on the
// way is missing, or the name cannot exist.
bool isNotFound(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

// Erases what buffer names; buffer (kPathCapacity bytes) is restored before
// returning. Each level keeps only its folder handle and the path's length,
// so a deep tree does not exhaust a worker's small stack.
int32_t eraseInPlace(char* buffer)
{
    struct stat info;
    if (lstat(buffer, &info) != 0)
    {
        return isNotFound(errno) ? 0 : -1;
    }
    if (!S_ISDIR(info.st_mode))
    {
        return unlink(buffer) == 0 ? 0 : -1;
    }
    DIR* folder = opendir(buffer);
    if (folder == nullptr)
    {
        return -1;
    }
    const size_t length = std::strlen(buffer);
    while (const dirent* entry = readdir(folder))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        {
            continue;
        }
        // An entry whose path does not fit stays, and so does the folder.
        if (appendPath(buffer, kPathCapacity, entry->d_name) == 0)
        {
            eraseInPlace(buffer);
            buffer[length] = '\0';
        }
    }
    closedir(folder);
    return rmdir(buffer) == 0 ? 0 : -1;
}

// The folder part of a path: everything before its last separator.
void copyFolderOf(const char* path, char* folder, size_t capacity)
{
    const char* last = std::strrchr(path, kPathSeparator);
    size_t length = last != nullptr ? size_t(last - path) : 0;
    if (last == path)
    {
        length = 1;
    }
    if (length == 0)
    {
        std::snprintf(folder, capacity, ".");
        return;
    }
    std::snprintf(folder, capacity, "%.*s", static_cast<int>(length), path);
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
    const bool separated = length != 0 && buffer[length - 1] == kPathSeparator;
    const size_t nameLength = std::strlen(name);
    const size_t needed = length + (separated ? 0 : 1) + nameLength + 1;
    if (needed > capacity)
    {
        return Plinth::PE_SET_ONCE;
    }
    size_t end = length;
    if (!separated)
    {
        buffer[end++] = kPathSeparator;
    }
    std::memcpy(buffer + end, name, nameLength + 1);
    return 0;
}

PathKind queryPath(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
    {
        return isNotFound(errno) ? PathKind::Missing : PathKind::Error;
    }
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

int32_t makeFolder(const char* path)
{
    if (mkdir(path, 0755) == 0)
    {
        return 0;
    }
    // Something of that name already: usable only when it is a folder.
    return errno == EEXIST && queryPath(path) == PathKind::Folder ? 0 : -1;
}

int32_t checkFolder(const char* path)
{
    switch (queryPath(path))
    {
        case PathKind::Folder:
            return 0;
        case PathKind::Missing:
            return -3;
        default:
            return -1;
    }
}

int32_t eraseRecursive(const char* path)
{
    char buffer[kPathCapacity];
    const size_t length = std::strlen(path);
    if (length + 1 > kPathCapacity)
    {
        return Plinth::PE_SET_ONCE;
    }
    std::memcpy(buffer, path, length + 1);
    return eraseInPlace(buffer);
}

int32_t getLastWriteSeconds(const char* path, int64_t& seconds)
{
    struct stat info;
    if (stat(path, &info) != 0)
    {
        return isNotFound(errno) ? -3 : -1;
    }
    seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    return 0;
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open(const char* targetPath)
{
    discard();
    const size_t length = std::strlen(targetPath);
    if (length + 1 > sizeof(m_targetPath))
    {
        return false;
    }
    std::memcpy(m_targetPath, targetPath, length + 1);
    std::snprintf(m_temporaryPath, sizeof(m_temporaryPath), "%s.XXXXXX", targetPath);
    m_descriptor = mkostemp(m_temporaryPath, O_CLOEXEC);
    return m_descriptor >= 0;
}

bool ReplacingFile::write(const void* bytes, size_t count)
{
    if (m_descriptor < 0)
    {
        return false;
    }
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count != 0)
    {
        const ssize_t written = ::write(m_descriptor, next, count);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            return false;
        }
        next += written;
        count -= size_t(written);
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (m_descriptor < 0)
    {
        return false;
    }
    const bool synced = fsync(m_descriptor) == 0;
    const bool closed = close(m_descriptor) == 0;
    m_descriptor = -1;
    if (!synced || !closed || rename(m_temporaryPath, m_targetPath) != 0)
    {
        unlink(m_temporaryPath);
        m_temporaryPath[0] = '\0';
        return false;
    }
    m_temporaryPath[0] = '\0';

    // The move itself reaches the disk with the folder's own entries. The new
    // contents are in place either way, so a folder that cannot be synced
    // does not fail the write.
    char folder[kPathCapacity];
    copyFolderOf(m_targetPath, folder, sizeof(folder));
    const int folderDescriptor = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0)
    {
        fsync(folderDescriptor);
        close(folderDescriptor);
    }
    return true;
}

void ReplacingFile::discard()
{
    if (m_descriptor >= 0)
    {
        close(m_descriptor);
        m_descriptor = -1;
    }
    if (m_temporaryPath[0] != '\0')
    {
        unlink(m_temporaryPath);
        m_temporaryPath[0] = '\0';
    }
}

}  // namespace savesystem::win32
