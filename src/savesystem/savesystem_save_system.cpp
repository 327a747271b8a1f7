#include "src/savesystem/savesystem_save_system.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "OS/PlinthFileSystem.h"
#include "OS/PlinthTaskLimits.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "src/savesystem/savesystem_file_set.h"

namespace savesystem::win32
{

namespace
{

constexpr const char* kReportUnit = "src\\savesystem\\win32\\savesystem_win32_save_system";
constexpr const char* kInitializeFunction = "savesystem::win32::SaveSystem::initialize";

// The maker's and the product's folders in the roaming folder, then the root.
constexpr const char* kRootFolders[] = {kMakerFolder, kProductFolder, "savedata"};

std::atomic<SaveSystem*> g_saveSystem{nullptr};

// Makes one folder; one that exists already counts as made, but only when it
// is a folder: with a file in its place every save would fail later.
bool makeFolder(const std::string& path)
{
    const int error = Plinth::MakeFolder(path.c_str());
    if (error == 0)
    {
        return true;
    }
    // What is wrong is told before the fixed message, which names no folder.
    Plinth::Print(Plinth::PRINT_ERROR, "%s: %s.\n", kInitializeFunction,
                  describeFolderFailure(path, error).c_str());
    return false;
}

}  // namespace

SaveSystem::SaveSystem() : Plinth::PUtility("SaveSystem", 255)
{
    // Lives as long as the module; a lock whose event could not be made
    // still works, its waiters spinning.
    m_fileLock.initialize();
}

SaveSystem::~SaveSystem()
{
    SaveSystem* self = this;
    g_saveSystem.compare_exchange_strong(self, nullptr);
}

void SaveSystem::setIdle(bool idle)
{
    if (!idle)
    {
        m_busyCount.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    int32_t count = m_busyCount.load(std::memory_order_acquire);
    while (count > 0 &&
           !m_busyCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
    {
    }
}

Plinth::PResult SaveSystem::initialize()
{
    rootPath[0] = '\0';
    m_folderLock.unlock();
    m_commonFilesUnread.store(false);

    std::string path = getRoamingDataFolder();
    std::error_code error;
    if (path.empty() || (std::filesystem::create_directories(path, error), error) ||
        !std::filesystem::is_directory(path, error))
    {
        if (!path.empty())
        {
            Plinth::Print(Plinth::PRINT_ERROR, "%s: %s: %s.\n", kInitializeFunction, path.c_str(),
                          error ? error.message().c_str() : "not a folder");
        }
        PLINTH_REPORT_ERROR(kReportUnit, kInitializeFunction,
                            "failed to find or create the local app data folder.");
        return Plinth::PE_UNKNOWN_ERROR;
    }

    for (const char* folder : kRootFolders)
    {
        path += kPathSeparator;
        path += folder;
        if (!makeFolder(path))
        {
            PLINTH_REPORT_ERROR(kReportUnit, kInitializeFunction,
                                "failed to initialize save data path.");
            return Plinth::PE_UNKNOWN_ERROR;
        }
    }

    if (path.size() + 1 > kPathCapacity)
    {
        PLINTH_REPORT_ERROR(kReportUnit, kInitializeFunction,
                            "failed to initialize save data path.");
        return Plinth::PE_UNKNOWN_ERROR;
    }

    // Before anything in the folder is looked at: recovery below would take
    // the files of the other game's save in flight for a crash's leftovers.
    const int lockError = m_folderLock.lock(path.c_str());
    if (Plinth::GetFileErrorKind(lockError) == Plinth::PFileErrorKind::InUse)
    {
        PLINTH_REPORT_ERROR(kReportUnit, kInitializeFunction,
                            "the save folder %s is in use by another running game; only one "
                            "game at a time can use it.",
                            path.c_str());
        return Plinth::PE_UNKNOWN_ERROR;
    }
    if (lockError != 0)
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "%s: the save folder %s cannot be locked (%s); a second game started on "
                      "it would not be kept out.\n",
                      kInitializeFunction, path.c_str(), Plinth::DescribeFileError(lockError));
    }
    std::memcpy(rootPath, path.c_str(), path.size() + 1);

    // A save that a crash cut short after its commit point is finished; the
    // files of one cut short before it are removed.
    if (finishInterruptedSave() == kSaveSuccess)
    {
        removeStrayTemporaryFiles();
    }
    return Plinth::PE_NO_ERROR;
}

SaveSystem& registerSaveSystem()
{
    static SaveSystem saveSystem;
    [[maybe_unused]] static const bool s_roomKept = []
    {
        Plinth::KeepTaskRoom(kWorkerThreads);
        return true;
    }();
    g_saveSystem.store(&saveSystem, std::memory_order_release);
    return saveSystem;
}

SaveSystem* getSaveSystem()
{
    return g_saveSystem.load(std::memory_order_acquire);
}

const char* getSaveRootPath()
{
    const SaveSystem* saveSystem = getSaveSystem();
    return saveSystem != nullptr ? saveSystem->getRootPath() : "";
}

}  // namespace savesystem::win32
