#include "OS/PlinthFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

// A descriptor closed when it goes; AT_FDCWD (the working folder) is never
// closed.
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~ScopedDescriptor() { reset(-1); }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    int get() const { return m_descriptor; }
    void reset(int descriptor)
    {
        if (m_descriptor >= 0)
        {
            ::close(m_descriptor);
        }
        m_descriptor = descriptor;
    }

private:
    int m_descriptor;
};

// Opens the folder part inside folder without following a link: the folder,
// or -1 with the error (ELOOP for a link, which the open itself gives as
// ENOTDIR). O_PATH asks only what a path walk asks: search permission.
int OpenFolderWithoutLinks(int folder, const char* part, int& error)
{
    const int opened = openat(folder, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = opened < 0 ? errno : 0;
    struct stat info;
    if (error == ENOTDIR && fstatat(folder, part, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode))
    {
        error = ELOOP;
    }
    return opened;
}

// Removes name in folder while it still is the file created (the same device
// and inode, looked at without following a link): a file or link put in its
// place since stays.
void RemoveCreatedFile(int folder, const char* name, const struct stat& created, const char* path)
{
    struct stat now;
    if (CheckFileFault(PFileStep::RemoveFile, path) == 0 &&
        fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == created.st_dev &&
        now.st_ino == created.st_ino)
    {
        unlinkat(folder, name, 0);
    }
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
        case EISDIR:
            return PFileErrorKind::IsFolder;
        case kNotARegularFileError:
            return PFileErrorKind::NotRegular;
        default:
            return PFileErrorKind::Other;
    }
}

const char* DescribeFileError(int systemError)
{
    switch (GetFileErrorKind(systemError))
    {
        case PFileErrorKind::IsFolder:
            return "is a folder";
        case PFileErrorKind::NotRegular:
            return "is not a regular file";
        default:
        {
            // Constant texts, safe on any thread (strerror's are not).
            const char* text = strerrordesc_np(systemError);
            return text != nullptr ? text : "an unknown error";
        }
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
    if (m_folder == nullptr)
    {
        return errno;
    }
    m_error = CheckFileFault(PFileStep::ListFolder, path);
    return 0;
}

const char* PFolderListing::next()
{
    if (m_folder == nullptr || m_error != 0)
    {
        return nullptr;
    }
    for (;;)
    {
        // readdir tells its end from its failure only by errno.
        errno = 0;
        const dirent* entry = readdir(static_cast<DIR*>(m_folder));
        if (entry == nullptr)
        {
            m_error = errno;
            return nullptr;
        }
        const char* name = entry->d_name;
        const bool self = name[0] == '.' && name[1] == '\0';
        const bool parent = name[0] == '.' && name[1] == '.' && name[2] == '\0';
        if (!self && !parent)
        {
            return name;
        }
    }
}

void PFolderListing::close()
{
    if (m_folder != nullptr)
    {
        closedir(static_cast<DIR*>(m_folder));
        m_folder = nullptr;
    }
    m_error = 0;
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

int OpenRegularFile(const char* path, PFileAccess access, int& descriptor, int64_t* size)
{
    descriptor = -1;
    // Not blocking while it opens, so that a pipe without a writer (or a
    // reader) is not waited on; its kind is then known without reading or
    // writing.
    const int flags = access == PFileAccess::Read ? O_RDONLY : O_WRONLY | O_CREAT;
    const int opened = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (opened < 0)
    {
        // A pipe without a reader cannot be opened for writing at all, nor a
        // socket or a device without its driver in any way: that it is no
        // regular file is what the caller needs told.
        const int error = errno;
        struct stat info;
        const bool other = error == ENXIO || (stat(path, &info) == 0 && !S_ISREG(info.st_mode) &&
                                              !S_ISDIR(info.st_mode));
        return other ? kNotARegularFileError : error;
    }
    struct stat info;
    int error = fstat(opened, &info) == 0 ? 0 : errno;
    if (error == 0 && !S_ISREG(info.st_mode))
    {
        error = S_ISDIR(info.st_mode) ? EISDIR : kNotARegularFileError;
    }
    const int status = error == 0 ? fcntl(opened, F_GETFL) : 0;
    if (error == 0 && (status < 0 || fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0))
    {
        error = errno;
    }
    if (error != 0)
    {
        ::close(opened);
        return error;
    }
    descriptor = opened;
    if (size != nullptr)
    {
        *size = int64_t{info.st_size};
    }
    return 0;
}

int WriteAllToDescriptor(int descriptor, const void* bytes, size_t count)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count != 0)
    {
        const ssize_t written = ::write(descriptor, next, count);
        if (written > 0)
        {
            next += written;
            count -= size_t(written);
        }
        else if (written == 0)
        {
            return EIO;
        }
        else if (errno != EINTR)
        {
            return errno;
        }
    }
    return 0;
}

int WriteNewFile(const char* path, const void* bytes, size_t count)
{
    if (const int fault = CheckFileFault(PFileStep::CreateFile, path))
    {
        return fault;
    }
    if (*path == '\0')
    {
        return ENOENT;
    }
    ScopedDescriptor folder(*path == '/' ? -1 : AT_FDCWD);
    if (*path == '/')
    {
        folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0)
        {
            return errno;
        }
    }
    const char* name = path;
    for (;;)
    {
        while (*name == '/')
        {
            ++name;
        }
        const char* slash = std::strchr(name, '/');
        if (slash == nullptr)
        {
            break;
        }
        const std::string part(name, size_t(slash - name));
        int error = 0;
        const int next = OpenFolderWithoutLinks(folder.get(), part.c_str(), error);
        if (next < 0)
        {
            return error;
        }
        folder.reset(next);
        name = slash;
    }
    if (*name == '\0')
    {
        return EISDIR;
    }
    // O_EXCL creates the file or fails, and fails on a link of that name
    // too, without following it.
    const int file = openat(folder.get(), name,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (file < 0)
    {
        return errno;
    }
    struct stat created;
    const bool identified = fstat(file, &created) == 0;
    int error = CheckFileFault(PFileStep::WriteFile, path);
    if (error == 0)
    {
        error = WriteAllToDescriptor(file, bytes, count);
    }
    if (error == 0)
    {
        error = CheckFileFault(PFileStep::CloseFile, path);
    }
    // Linux releases the descriptor even when close reports an error.
    if (::close(file) != 0 && error == 0)
    {
        error = errno;
    }
    // A file cut short would hold the name: a later try could not create it.
    if (error != 0 && identified)
    {
        RemoveCreatedFile(folder.get(), name, created, path);
    }
    return error;
}

PRegularFileReader::~PRegularFileReader()
{
    close();
}

int PRegularFileReader::open(const char* path)
{
    close();
    return OpenRegularFile(path, PFileAccess::Read, m_descriptor, &m_size);
}

int PRegularFileReader::read(void* buffer, size_t count, size_t& done)
{
    done = 0;
    if (m_descriptor < 0)
    {
        return EBADF;
    }
    auto* next = static_cast<unsigned char*>(buffer);
    while (done < count)
    {
        const ssize_t got = ::read(m_descriptor, next + done, count - done);
        if (got > 0)
        {
            done += size_t(got);
        }
        else if (got == 0)
        {
            break;
        }
        else if (errno != EINTR)
        {
            return errno;
        }
    }
    return 0;
}

int PRegularFileReader::skip(size_t count)
{
    if (m_descriptor < 0)
    {
        return EBADF;
    }
    return lseek(m_descriptor, off_t(count), SEEK_CUR) < 0 ? errno : 0;
}

int PRegularFileReader::rewind()
{
    if (m_descriptor < 0)
    {
        return EBADF;
    }
    return lseek(m_descriptor, 0, SEEK_SET) < 0 ? errno : 0;
}

void PRegularFileReader::close()
{
    if (m_descriptor >= 0)
    {
        ::close(m_descriptor);
        m_descriptor = -1;
        m_size = 0;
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
