// The save system: the engine module that finds or makes the save root in the
// user's roaming data folder and tells whether a save that changes files is
// under way (the application does not close while one is). Stands on the
// engine's module list, print, error report and lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "OS/PlinthFileSystem.h"
#include "OS/PlinthMutex.h"
#include "PlinthUtility.h"
#include "src/savesystem/savesystem_files.h"

namespace savesystem::win32
{

class SaveSystem : public Plinth::PUtility
{
public:
    // "SaveSystem", priority 255; idle, no root yet.
    SaveSystem();
    ~SaveSystem() override;

    // Finds or creates the save root: the roaming data folder ($XDG_DATA_HOME,
    // else ~/.local/share), then "Quillfen", "Orevault" and "savedata" below
    // it. 0, or PE_UNKNOWN_ERROR after reporting why. May be run again: it finds the root
    // afresh. Then takes the save folder for this process (below), finishes a
    // save that a crash cut short after its commit point and removes the
    // temporary files of one cut short before it.
    //
    // One game at a time per save folder: the root is locked for the rest of
    // the run (the lock goes with the process, however it ends). While
    // another running game holds it, this reports that the save folder is in
    // use and returns PE_UNKNOWN_ERROR with no root, having touched nothing in it. A file
    // system that cannot lock at all is warned about and used unlocked.
    Plinth::PResult initialize() override;

    // Idle while no save that changes files runs. Every setIdle(false) counts
    // one more running save and every setIdle(true) one fewer, so the first
    // of two saves to finish does not make the system idle while the other
    // still writes. Main thread only; read from any thread.
    bool isIdle() const { return m_busyCount.load(std::memory_order_acquire) == 0; }
    void setIdle(bool idle);

    // The save root as UTF-8 text; empty until initialize has found it. Written
    // only by initialize, before any save operation exists.
    const char* getRootPath() const { return rootPath; }

    // Held by every operation while it works on files, so that two of them
    // never write the same files, or pick the same new world, at once, and a
    // reader never sees one world's files from two different saves. Never
    // held while a message box is up.
    void lockFiles() { m_fileLock.lock(); }
    void unlockFiles() { m_fileLock.unlock(); }

    // Whether the common files were there but could not be read the last
    // time the rosters were loaded: the rosters in memory are then not the
    // player's, and no save writes them over the files it never read. Set
    // and read by operations under the file lock; initialize clears it.
    bool areCommonFilesUnread() const { return m_commonFilesUnread.load(); }
    void setCommonFilesUnread(bool unread) { m_commonFilesUnread.store(unread); }

private:
    std::atomic<int32_t> m_busyCount{0};
    std::atomic<bool> m_commonFilesUnread{false};
    char rootPath[kPathCapacity] = {};
    Plinth::PMutex m_fileLock;
    Plinth::PPathLock m_folderLock;
};

// The save workers whose room a start under a limit of tasks keeps for the
// run (registerSaveSystem), so that a game that starts can store its worlds.
// Each save operation runs on a worker of its own, started when it is asked
// for; the game's movies ask for one at a time, and the operation asked for
// once one completes finds that one's worker still ending (it posts its
// completion, then returns), which the system counts until it has ended: two
// at once. Nothing bounds the workers of operations asked for at once beyond
// that: under a limit, one the system refuses completes at once with a
// failure, having touched no file (savesystem_operations.h).
inline constexpr uint32_t kWorkerThreads = 2;

// Builds the save system, links it into the engine's module list and keeps
// the room of its workers on the first call; every call returns it. It leaves
// the list at process exit.
SaveSystem& registerSaveSystem();

// The registered save system; null before registerSaveSystem.
SaveSystem* getSaveSystem();

// The registered save system's root; empty without one.
const char* getSaveRootPath();

}  // namespace savesystem::win32
