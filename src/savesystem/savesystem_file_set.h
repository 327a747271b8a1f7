// The files of one save, replaced together: after a crash or a failure at any
// point, every file of a save is either from the save before it or from this
// one. Stands on the engine's crash-safe file writer.
//
// A save goes in four steps:
// 1. every new file is written beside its target under a temporary name and
//    synced (add);
// 2. the commit point: a journal naming the temporary files is written beside
//    the save root's folders, synced and moved into place (its folder synced);
// 3. each temporary file is moved over its target, then each folder that
//    received one is synced, once;
// 4. the journal is removed.
// A save cut short before step 2 leaves only temporary files, which the next
// start-up removes, with the folder of a new world that they leave empty; one
// cut short after it is finished by the next start-up (or the next operation)
// from the journal. A set of one file needs no journal: its move alone
// replaces it whole.
//
// The save system's file lock is held around all of it.
#pragma once

#include <cstdint>
#include <string>

#include "OS/PlinthAtomicFileWriter.h"

namespace savesystem::win32
{

// The journal's name in the save root.
constexpr const char* kJournalFileName = "journal";

// The file or folder at which a save's file work failed, and the system's
// error.
struct SaveFailure
{
    std::string path;
    int error = 0;
};

class SaveFileSet
{
public:
    SaveFileSet() = default;
    SaveFileSet(const SaveFileSet&) = delete;
    SaveFileSet& operator=(const SaveFileSet&) = delete;
    // Removes the temporary files of a set never committed.
    ~SaveFileSet();

    // Writes the bytes beside path and syncs them: 0 or the failure's code
    // (printed with function as the file writers' lines are). The target is
    // not touched yet.
    int32_t add(const char* function, const void* bytes, uint32_t size, const char* path);

    // Puts every added file in place together: 0 or the failure's code,
    // printed with the file or folder that failed and why. A failure before
    // the commit point keeps every old file and removes the new ones; one
    // after it leaves the journal, so that the save is finished later. While
    // an earlier save cut short cannot be finished, nothing is put in place:
    // its journal would later move its older files over these.
    int32_t commit();

    // The file or folder whose failure failed the set last (a file of an
    // unfinished earlier save, the journal or the save root included); empty
    // when none did.
    const char* getFailedPath() const { return m_failure.path.c_str(); }

    // The most files one save writes.
    static constexpr uint32_t kCapacity = 5;

private:
    // The file's write or move failed: printed, kept as the failure.
    int32_t fail(uint32_t index, int error);
    // Writes the journal and syncs it into place; placed tells whether it
    // reached its place, also when the sync then failed.
    int32_t writeJournal(bool& placed);

    Plinth::PAtomicFileWriter m_files[kCapacity];
    const char* m_functions[kCapacity] = {};
    uint32_t m_count = 0;
    SaveFailure m_failure;
};

// Finishes a save that was cut short after its commit point: moves the files
// its journal names into place, syncs their folders and removes the journal.
// 0 when no journal is left (also when there was none), else the code of the
// step that failed, printed with the file or folder that failed, why, and
// which folders the save was writing; failure (when not null) gets the same.
// A journal that names anything but the save system's own temporary files,
// or that is no regular file, is refused: reported, removed, and nothing
// moved.
int32_t finishInterruptedSave(SaveFailure* failure = nullptr);

// At start-up, after finishInterruptedSave succeeded: removes the temporary
// files of the save system's own files (and of the journal) that a crash left
// in the root, the common folder and the world folders, then every world
// folder left empty (a new world whose first save never reached its commit
// point), which would otherwise be listed as a world. Other files are kept.
void removeStrayTemporaryFiles();

}  // namespace savesystem::win32
