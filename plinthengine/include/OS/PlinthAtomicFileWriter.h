// PAtomicFileWriter: a file written beside its target under a temporary name
// and moved over the target once it is complete on disk, so that the target
// always holds either its old contents or all of the new ones. Dropping the
// writer before the move leaves the target untouched and removes the partial
// file. Results are 0 or the system's error number (PlinthFileSystem.h).
//
// One file alone: open, write, commit. A set of files that must change
// together: open, write and finish each, record the moves somewhere durable,
// then moveIntoPlace each and SyncFolder each folder once.
#pragma once

#include <cstddef>
#include <string>

namespace Plinth
{

class PAtomicFileWriter
{
public:
    PAtomicFileWriter() = default;
    PAtomicFileWriter(const PAtomicFileWriter&) = delete;
    PAtomicFileWriter& operator=(const PAtomicFileWriter&) = delete;
    ~PAtomicFileWriter();

    // The mode the file is created with, and keeps when it is moved into
    // place.
    enum class PFileMode
    {
        // Read and written by its owner alone (0600): save files and their
        // journal, which hold one user's games.
        OwnerOnly,
        // What a newly created file gets, 0666 less the process's umask (0644
        // under the usual 022): files that other users read, such as the
        // content a game installed for several users loads.
        Usual,
    };

    // Creates the temporary file in the target's folder: the target's name,
    // kTemporaryMarker and six letters or digits. A file open before is
    // discarded first.
    int open(const char* targetPath, PFileMode mode = PFileMode::OwnerOnly);
    // Writes every byte, or fails.
    int write(const void* bytes, size_t count);
    // Syncs the temporary file to disk and closes it: complete, not in place.
    int finish();
    // Moves the finished file over the target. Its folder is not synced. A
    // file that cannot be moved stays until discarded or released.
    int moveIntoPlace();
    // finish, moveIntoPlace, then syncs the target's folder. The new contents
    // are in place once the move is done, so a folder that cannot be synced
    // does not fail the commit.
    int commit();
    // Closes and removes the temporary file, if any.
    void discard();
    // Gives the temporary file up without removing it: something else (a
    // record of the moves still to be made) answers for it now.
    void release();

    const std::string& getTargetPath() const { return m_targetPath; }
    // Empty when there is no temporary file (none yet, moved, or discarded).
    const std::string& getTemporaryPath() const { return m_temporaryPath; }

    // Whether name is a temporary file name of a target named targetName.
    static bool IsTemporaryName(const char* name, const char* targetName);

    // The folder part of a path: everything before its last '/' ("." when
    // there is none, "/" for a file in the root).
    static std::string FolderOf(const std::string& path);

    static constexpr const char* kTemporaryMarker = ".new-";
    static constexpr size_t kUniqueLength = 6;

private:
    int m_descriptor = -1;
    std::string m_targetPath;
    std::string m_temporaryPath;
};

}  // namespace Plinth
