#include "OS/PlinthFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace Plinth
{

namespace
{

std::atomic<PFileFaultHook> g_faultHook{nullptr};

PPathKind kindOf(int status, const struct stat& info, int* systemError)
{
    const int error = status == 0 ? 0 : errno;
    if (systemError != nullptr)
    {
        *systemError = error;
    }
    if (error != 0)
    {
        return GetFileErrorKind(error) == PFileErrorKind::NotFound ? PPathKind::Missing
                                                                   : PPathKind::Error;
    }
    return S_ISDIR(info.st_mode) ? PPathKind::Folder : PPathKind::File;
}

// 0 when the call succeeded, else errno.
int resultOf(int status)
{
    return status == 0 ? 0 : errno;
}

}  // namespace

PFileErrorKind GetFileErrorKind(int systemError)
{
    switch (systemError)
    {
        case 0:
            return PFileErrorKind::None;
        // A name that cannot exist is as missing as one that does not.
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return PFileErrorKind::NotFound;
        case ENOSPC:
        case EDQUOT:
            return PFileErrorKind::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            return PFileErrorKind::NotPermitted;
        case EWOULDBLOCK:
            return PFileErrorKind::InUse;
        default:
            return PFileErrorKind::Other;
    }
}

PPathKind QueryPath(const char* path, int* systemError)
{
    struct stat info;
    const int status = stat(path, &info);
    return kindOf(status, info, systemError);
}

PPathKind QueryPathEntry(const char* path, int* systemError)
{
    struct stat info;
    const int status = lstat(path, &info);
    return kindOf(status, info, systemError);
}

int MakeFolder(const char* path)
{
    if (const int fault = CheckFileFault(PFileStep::MakeFolder, path))
    {
        return fault;
    }
    if (mkdir(path, 0755) == 0)
    {
        return 0;
    }
    const int error = errno;
    // Something of that name already: made only when it is a folder.
    return error == EEXIST && QueryPath(path) == PPathKind::Folder ? 0 : error;
}

int RemoveFile(const char* path)
{
    if (const int fault = CheckFileFault(PFileStep::RemoveFile, path))
    {
        return fault;
    }
    return resultOf(unlink(path));
}

int RemoveFolder(const char* path)
{
    if (const int fault = CheckFileFault(PFileStep::RemoveFolder, path))
    {
        return fault;
    }
    return resultOf(rmdir(path));
}

int MovePath(const char* from, const char* to)
{
    if (const int fault = CheckFileFault(PFileStep::MovePath, from))
    {
        return fault;
    }
    return resultOf(rename(from, to));
}

int SyncFolder(const char* path)
{
    if (const int fault = CheckFileFault(PFileStep::SyncFolder, path))
    {
        return fault;
    }
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
    {
        return errno;
    }
    const int result = resultOf(fsync(descriptor));
    ::close(descriptor);
    return result;
}

int GetLastWriteTime(const char* path, int64_t& nanoseconds)
{
    struct stat info;
    if (stat(path, &info) != 0)
    {
        return errno;
    }
    nanoseconds = int64_t{info.st_mtim.tv_sec} * 1000000000 + int64_t{info.st_mtim.tv_nsec};
    return 0;
}

PFolderListing::~PFolderListing()
{
    close();
}

int PFolderListing::open(const char* path)
{
    close();
    m_folder = opendir(path);
    return m_folder != nullptr ? 0 : errno;
}

const char* PFolderListing::next()
{
    if (m_folder == nullptr)
    {
        return nullptr;
    }
    while (const dirent* entry = readdir(static_cast<DIR*>(m_folder)))
    {
        const char* name = entry->d_name;
        const bool self = name[0] == '.' && name[1] == '\0';
        const bool parent = name[0] == '.' && name[1] == '.' && name[2] == '\0';
        if (!self && !parent)
        {
            return name;
        }
    }
    return nullptr;
}

void PFolderListing::close()
{
    if (m_folder != nullptr)
    {
        closedir(static_cast<DIR*>(m_folder));
        m_folder = nullptr;
    }
}

PPathLock::~PPathLock()
{
    unlock();
}

int PPathLock::lock(const char* path)
{
    unlock();
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
    {
        return errno;
    }
    // A lock of the open file itself: a forked child shares it, and it goes
    // when the last descriptor of it closes.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    m_descriptor = descriptor;
    return 0;
}

void PPathLock::unlock()
{
    if (m_descriptor >= 0)
    {
        // Let go explicitly: a forked child may still hold the descriptor.
        flock(m_descriptor, LOCK_UN);
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

void SetFileFaultHook(PFileFaultHook hook)
{
    g_faultHook.store(hook, std::memory_order_release);
}

int CheckFileFault(PFileStep step, const char* path)
{
    const PFileFaultHook hook = g_faultHook.load(std::memory_order_acquire);
    return hook != nullptr ? hook(step, path) : 0;
}

}  // namespace Plinth
