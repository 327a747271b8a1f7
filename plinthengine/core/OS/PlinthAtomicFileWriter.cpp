#include "OS/PlinthAtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "OS/PlinthFileSystem.h"
#include "PlinthSystemFiles.h"

namespace Plinth
{

namespace
{

bool isLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The process's umask. Linux shows it in /proc/self/status (from 4.7 on),
// which reads it without touching it. Without that line the only way is to
// set the mask and put it back, which is process-wide: the lock keeps two
// such reads from putting back each other's value, and the mask held in
// between is the most private one, so a file another thread creates in that
// moment is only ever made more private, never open to others.
mode_t CurrentUmask()
{
    if (unsigned long long mask = 0;
        StatusNumber(ReadSmallSystemFile("/proc/self/status"), "Umask", mask, 8))
    {
        return mode_t(mask) & 0777;
    }
    static std::mutex s_maskLock;
    const std::lock_guard<std::mutex> lock(s_maskLock);
    const mode_t mask = umask(0077);
    umask(mask);
    return mask;
}

}  // namespace

PAtomicFileWriter::~PAtomicFileWriter()
{
    discard();
}

int PAtomicFileWriter::open(const char* targetPath, PFileMode mode)
{
    discard();
    m_targetPath = targetPath;
    if (const int fault = CheckFileFault(PFileStep::CreateFile, targetPath))
    {
        return fault;
    }
    std::string pattern = m_targetPath + kTemporaryMarker + std::string(kUniqueLength, 'X');
    const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
    {
        return errno;
    }
    m_descriptor = descriptor;
    m_temporaryPath = std::move(pattern);
    // mkostemp makes the file 0600 whatever the umask, and the move keeps the
    // mode.
    if (mode == PFileMode::Usual && fchmod(m_descriptor, 0666 & ~CurrentUmask()) != 0)
    {
        const int error = errno;
        discard();
        return error;
    }
    return 0;
}

int PAtomicFileWriter::write(const void* bytes, size_t count)
{
    if (m_descriptor < 0)
    {
        return EBADF;
    }
    if (const int fault = CheckFileFault(PFileStep::WriteFile, m_temporaryPath.c_str()))
    {
        return fault;
    }
    return WriteAllToDescriptor(m_descriptor, bytes, count);
}

int PAtomicFileWriter::finish()
{
    if (m_descriptor < 0)
    {
        return EBADF;
    }
    int result = CheckFileFault(PFileStep::SyncFile, m_temporaryPath.c_str());
    if (result == 0 && fsync(m_descriptor) != 0)
    {
        result = errno;
    }
    if (result == 0)
    {
        result = CheckFileFault(PFileStep::CloseFile, m_temporaryPath.c_str());
    }
    if (result != 0)
    {
        discard();
        return result;
    }
    // Linux releases the descriptor even when close reports an error.
    const int closed = ::close(m_descriptor);
    m_descriptor = -1;
    if (closed != 0)
    {
        result = errno;
        discard();
    }
    return result;
}

int PAtomicFileWriter::moveIntoPlace()
{
    if (m_descriptor >= 0 || m_temporaryPath.empty())
    {
        return EBADF;
    }
    const int result = MovePath(m_temporaryPath.c_str(), m_targetPath.c_str());
    if (result == 0)
    {
        m_temporaryPath.clear();
    }
    return result;
}

int PAtomicFileWriter::commit()
{
    int result = finish();
    if (result == 0)
    {
        result = moveIntoPlace();
    }
    if (result != 0)
    {
        discard();
        return result;
    }
    SyncFolder(FolderOf(m_targetPath).c_str());
    return 0;
}

void PAtomicFileWriter::discard()
{
    if (m_descriptor >= 0)
    {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporaryPath.empty())
    {
        // Not through RemoveFile: a clean-up has no step of its own to fail.
        unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}

void PAtomicFileWriter::release()
{
    if (m_descriptor >= 0)
    {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    m_temporaryPath.clear();
}

bool PAtomicFileWriter::IsTemporaryName(const char* name, const char* targetName)
{
    const size_t targetLength = std::strlen(targetName);
    const size_t markerLength = std::strlen(kTemporaryMarker);
    if (std::strncmp(name, targetName, targetLength) != 0 ||
        std::strncmp(name + targetLength, kTemporaryMarker, markerLength) != 0)
    {
        return false;
    }
    const char* unique = name + targetLength + markerLength;
    for (size_t i = 0; i < kUniqueLength; ++i)
    {
        if (!isLetterOrDigit(unique[i]))
        {
            return false;
        }
    }
    return unique[kUniqueLength] == '\0';
}

std::string PAtomicFileWriter::FolderOf(const std::string& path)
{
    const size_t last = path.rfind('/');
    if (last == std::string::npos)
    {
        return ".";
    }
    return last == 0 ? "/" : path.substr(0, last);
}

}  // namespace Plinth
