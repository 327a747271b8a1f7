/*
 * Wraps a POSIX file descriptor for the file streams: opening for reading or writing, reading,
 * writing, seeking forward and closing. Failures are reported under the stream's name. m_handle is
 * -1 while no file is open, and each operation checks it first, so calls on a closed stream return
 * 0, false or true without a system call. openForReading sets the size a reader relies on, and
 * leaves it at -1 when the size is unknown.
 */
#include "Serialization/PlinthStreamFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OS/PlinthFileSystem.h"
#include "PlinthError.h"

namespace Plinth::PSerialization
{

namespace
{

constexpr const char* kUnit = "Serialization\\PlinthStreamReader";

// Reports the system error code under "<what> '<name>'"; errno is kept for
// HandleLastError across the formatting.
void ReportSystemError(int code, const char* what, const char* name)
{
    char message[512];
    std::snprintf(message, sizeof(message), "%s '%s'", what, name != nullptr ? name : "UNNAMED");
    errno = code;
    HandleLastError(message);
}

}  // namespace

PStreamFile::~PStreamFile()
{
    if (m_handle >= 0)
    {
        ::close(m_handle);
    }
}

PResult PStreamFile::openForReading(const char* path, int32_t& size)
{
    // The size stays -1 for anything that is not a regular file, or when fstat fails; readers take
    // that value as an unknown size.
    size = -1;
    if (path == nullptr)
    {
        return PE_NULL_POINTER;
    }
    // O_CLOEXEC keeps the descriptor out of processes started through exec.
    const int handle = ::open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0)
    {
        ReportSystemError(errno, "Unable to open file for reading", path);
        return PE_FILE_NOT_FOUND;
    }
    struct stat status = {};
    // A failed fstat does not fail the open; the file is then read with an unknown size.
    if (::fstat(handle, &status) == 0)
    {
        if (S_ISDIR(status.st_mode))
        {
            ::close(handle);
            ReportSystemError(EISDIR, "Unable to open file for reading", path);
            return PE_FILE_NOT_FOUND;
        }
        if (S_ISREG(status.st_mode))
        {
            // Positions and sizes are 32-bit: a larger file cannot be read.
            if (status.st_size > INT32_MAX)
            {
                ::close(handle);
                PLINTH_REPORT_ERROR(kUnit, "Plinth::PSerialization::PStreamFile::openForReading",
                                    "File '%s' holds %lld bytes, more than a stream can read", path,
                                    static_cast<long long>(status.st_size));
                return PE_CORRUPT_DATA;
            }
            size = static_cast<int32_t>(status.st_size);
        }
    }
    m_handle = handle;
    return PE_NO_ERROR;
}

PResult PStreamFile::openForWriting(const char* path)
{
    if (path == nullptr)
    {
        return PE_NULL_POINTER;
    }
    // Only a regular file: a pipe or a device would hold the writer up, or
    // take the bytes and no end of file.
    int handle = -1;
    // Returns 0 on success; otherwise it returns a system error code, which GetFileErrorKind
    // classifies.
    const int error = OpenRegularFile(path, PFileAccess::Write, handle);
    if (error == 0)
    {
        m_handle = handle;
        return PE_NO_ERROR;
    }
    const PFileErrorKind kind = GetFileErrorKind(error);
    // A folder or a path that is not a regular file is reported with its described kind, and
    // counts as write protected.
    if (kind == PFileErrorKind::IsFolder || kind == PFileErrorKind::NotRegular)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PSerialization::PStreamFile::openForWriting",
                            "Unable to open file for writing '%s': it %s", path,
                            DescribeFileError(error));
        return PE_WRITE_PROTECTED;
    }
    ReportSystemError(error, "Unable to open file for writing", path);
    // A file that is there but refused the open is write protected.
    return QueryPath(path) == PPathKind::File ? PE_WRITE_PROTECTED : PE_FILE_NOT_FOUND;
}

bool PStreamFile::closeFile(bool setEnd, const char* name)
{
    if (m_handle < 0)
    {
        return true;
    }
    bool closed = true;
    // Truncating at the current position cuts off whatever an earlier, longer file left past the
    // bytes just written.
    if (setEnd)
    {
        const off_t end = ::lseek(m_handle, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(m_handle, end) != 0)
        {
            ReportSystemError(errno, "Unable to set the end of file", name);
            closed = false;
        }
    }
    // Linux releases the descriptor even when close reports an error.
    if (::close(m_handle) != 0)
    {
        ReportSystemError(errno, "Unable to close file", name);
        closed = false;
    }
    // The handle is cleared even after a failed close, so a second close returns true and the
    // destructor does not close it again.
    m_handle = -1;
    return closed;
}

uint32_t PStreamFile::readFile(void* buffer, uint32_t count, const char* name)
{
    if (m_handle < 0)
    {
        return 0;
    }
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    // read may deliver fewer bytes than asked for. The loop keeps going until count bytes arrive,
    // end of file gives 0, or an error other than EINTR occurs; EINTR is retried. The result is
    // the number of bytes obtained.
    while (total < count)
    {
        const ssize_t got = ::read(m_handle, destination + total, count - total);
        if (got > 0)
        {
            total += static_cast<uint32_t>(got);
        }
        else if (got == 0)
        {
            break;
        }
        else if (errno != EINTR)
        {
            ReportSystemError(errno, "Unable to read from file", name);
            break;
        }
    }
    return total;
}

bool PStreamFile::writeFile(const void* buffer, uint32_t count, const char* name)
{
    if (m_handle < 0)
    {
        return false;
    }
    // A nonzero return is the system error code.
    if (const int error = WriteAllToDescriptor(m_handle, buffer, count))
    {
        ReportSystemError(error, "Unable to write to file", name);
        return false;
    }
    return true;
}

uint32_t PStreamFile::seekForward(uint32_t count, const char* name)
{
    if (m_handle < 0)
    {
        return 0;
    }
    // Returns all of count on success, or 0 on failure.
    if (::lseek(m_handle, static_cast<off_t>(count), SEEK_CUR) < 0)
    {
        ReportSystemError(errno, "Unable to move the file pointer of", name);
        return 0;
    }
    return count;
}

}  // namespace Plinth::PSerialization
