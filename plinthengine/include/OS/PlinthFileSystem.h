// The file system as the engine sees it: what a path names, making, moving and
// removing files and folders, syncing a folder's entries to disk, folder
// listings and write times. Paths are UTF-8. Every operation that can fail
// gives 0 or the system's error number, so that callers can tell a full disk
// or a refused access from other failures (GetFileErrorKind); nothing here
// reports or prints, since what a failure means is the caller's to say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Plinth
{

enum class PPathKind
{
    Missing,  // nothing of that name, or a folder on the way is missing
    File,     // anything that is not a folder
    Folder,
    Error,  // the system could not tell (no access, a link loop, ...)
};

// The failures that callers act on apart.
enum class PFileErrorKind
{
    None,
    NotFound,      // the entry, or a folder on the way, is missing
    NoSpace,       // the disk or the user's quota is full
    NotPermitted,  // access refused, or a read-only file system
    InUse,         // another process holds the lock (PPathLock)
    IsFolder,      // a folder where a file was asked for
    NotRegular,    // a pipe, a device or a socket where a file was asked for
    Other,
};

// What a system error number means to a caller; 0 is None.
PFileErrorKind GetFileErrorKind(int systemError);

// The error PRegularFileReader gives for a pipe, a device or a socket: no
// system error number says that, so it is a negative one of the engine's.
constexpr int kNotARegularFileError = -1;

// The cause of a failure in words, for a message that names the path first:
// "is a folder", "is not a regular file" or the system's text.
const char* DescribeFileError(int systemError);

// What the path names, following links; systemError (when not null) gets the
// error behind Missing and Error, else 0.
PPathKind QueryPath(const char* path, int* systemError = nullptr);
// The same for the entry itself: a link is a file, never followed.
PPathKind QueryPathEntry(const char* path, int* systemError = nullptr);

// Makes one folder: 0, also when a folder of that name exists already.
int MakeFolder(const char* path);
// Removes a file (or a link); 0 or the error.
int RemoveFile(const char* path);
// Removes an empty folder; 0 or the error.
int RemoveFolder(const char* path);
// Moves a file over another in one step, replacing it; 0 or the error.
int MovePath(const char* from, const char* to);
// Puts the folder's entries (what was created, moved or removed in it) on
// disk; 0 or the error.
int SyncFolder(const char* path);
// When the path (links followed) was last written, in nanoseconds since
// 1970-01-01 UTC; 0 or the error.
int GetLastWriteTime(const char* path, int64_t& nanoseconds);

// The entry names of one folder, "." and ".." left out, in the system's order.
class PFolderListing
{
public:
    PFolderListing() = default;
    PFolderListing(const PFolderListing&) = delete;
    PFolderListing& operator=(const PFolderListing&) = delete;
    ~PFolderListing();

    // 0 or the error; a listing open before is closed first.
    int open(const char* path);
    // The next entry's name, valid until the next call; null at the end, and
    // also where the system failed to read the folder's entries (getError).
    const char* next();
    // The error that ended the listing before its end, 0 for none: a listing
    // cut short must not be taken for the whole folder.
    int getError() const { return m_error; }
    void close();

private:
    void* m_folder = nullptr;
    int m_error = 0;
};

// An advisory lock on a file or folder, kept until unlock, the object's end
// or the process's end (a crash or a kill included), which every process that
// takes the same lock respects. Two locks of one process on one path exclude
// each other as well. Nothing stops a process that takes no lock.
class PPathLock
{
public:
    PPathLock() = default;
    PPathLock(const PPathLock&) = delete;
    PPathLock& operator=(const PPathLock&) = delete;
    ~PPathLock();

    // Takes the lock on path without waiting, letting go of one held before:
    // 0; an error of kind InUse while another holder has it; else the error
    // of opening the path or of taking the lock. Opening never waits either
    // (a pipe in the path's place is opened without a writer).
    int lock(const char* path);
    void unlock();
    bool isLocked() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

// How OpenRegularFile opens a file.
enum class PFileAccess
{
    Read,   // an existing file, for reading
    Write,  // for writing from its start, created when missing; its bytes are kept
};

// Opens a regular file (links followed) and nothing else: a folder gives
// EISDIR, and a pipe, a device or a socket kNotARegularFileError, whose reads
// or writes could wait for the other end for ever. The kind is checked on the
// open file, so nothing can be put in the path's place between the check and
// the open, and the open itself never waits for a pipe's other end. On 0,
// descriptor is the open file, its reads and writes blocking as usual, and
// size (when not null) its size; else the error and no descriptor.
int OpenRegularFile(const char* path, PFileAccess access, int& descriptor, int64_t* size = nullptr);

// Creates a new regular file and writes bytes into it, for files named by
// outside input that must neither replace anything nor be led elsewhere: the
// name must be free (anything there, a link included wherever it points,
// gives EEXIST), and no part of the path is followed through a link. The
// path is walked one folder at a time from the working folder (from the root
// when it is absolute), each opened without following a link: a link on the
// way gives ELOOP, a file there ENOTDIR. Checked as the file is created, so
// nothing put in place after an earlier look is written over. An empty path
// gives ENOENT, one ending in '/' EISDIR. The file gets 0666 less the umask.
// A file that cannot be written whole (a full disk, a failed close) is
// removed by its folder and name, while that name is still the file created:
// nothing else is ever removed. 0 or the error.
int WriteNewFile(const char* path, const void* bytes, size_t count);

// Writes every byte to the open descriptor, going on after a write cut short
// or interrupted. 0, or the error (EIO for a write that wrote nothing).
int WriteAllToDescriptor(int descriptor, const void* bytes, size_t count);

// A regular file (links followed) read from the start. Anything else in its
// place is refused when it is opened: a folder, and a pipe, a device or a
// socket, whose reads could wait for a writer for ever (the open itself does
// not wait for one).
class PRegularFileReader
{
public:
    PRegularFileReader() = default;
    PRegularFileReader(const PRegularFileReader&) = delete;
    PRegularFileReader& operator=(const PRegularFileReader&) = delete;
    ~PRegularFileReader();

    // 0, or the error: EISDIR for a folder, kNotARegularFileError for
    // another kind of file (a socket too, which cannot even be opened). A
    // file open before is closed first.
    int open(const char* path);
    // Reads up to count bytes into buffer, fewer only at the end of the file
    // or on an error; done gets the bytes read. 0 or the error.
    int read(void* buffer, size_t count, size_t& done);
    // Moves the read position forward by count bytes (past the end is
    // allowed: reads there give nothing), or back to the start: 0 or the
    // error.
    int skip(size_t count);
    int rewind();
    // The file's size when it was opened.
    int64_t getSize() const { return m_size; }
    bool isOpen() const { return m_descriptor >= 0; }
    void close();

private:
    int m_descriptor = -1;
    int64_t m_size = 0;
};

// The steps of file work that change the disk, as the fault hook sees them,
// and the reading of a folder's entries, on which what a caller replaces or
// removes may depend.
enum class PFileStep
{
    CreateFile,  // path: the file to be created (its final name)
    WriteFile,
    SyncFile,
    CloseFile,
    MovePath,  // path: the source
    RemoveFile,
    RemoveFolder,
    MakeFolder,
    SyncFolder,
    ListFolder,  // path: the folder; it opens, and its listing ends at once with the error
};

// Fault injection for tests: called before each step with the path it acts
// on. A non-zero answer is taken as the system's error number for the step,
// which is then not done. Called from any thread that does file work.
using PFileFaultHook = int (*)(PFileStep step, const char* path);

// Installs the hook; null removes it.
void SetFileFaultHook(PFileFaultHook hook);

// The hook's answer for the step (0 without a hook). For the OS layer's own
// file work.
int CheckFileFault(PFileStep step, const char* path);

}  // namespace Plinth
