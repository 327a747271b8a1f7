/*
 * Runs each save operation's file work on a worker thread and reports its outcome. An operation
 * object stores its inputs, starts its worker through SaveOperation::startWorker, and the worker's
 * work() calls the matching perform function and then onCompleted. Each perform function holds the
 * save system's file lock through a scoped FileLock while it reads, or while it stages writes in a
 * SaveFileSet that one commit applies. It shows any failure boxes only after that scope has
 * closed. performInitializeCommon records on the save system whether the common files could not be
 * read, and the two writers of the common files check that flag and refuse to write while it is
 * set.
 */
#include "src/savesystem/savesystem_operations.h"

#include <atomic>
#include <cstring>

#include "OS/PlinthMutex.h"
#include "PlinthPrint.h"
#include "src/savesystem/savesystem_file_set.h"
#include "src/savesystem/savesystem_messages.h"
#include "src/savesystem/savesystem_save_system.h"

namespace savesystem::win32
{

using Plinth::PResult;

namespace
{

// Stack size given to every worker thread, 65,536 bytes.
constexpr uint32_t kOperationStackSize = 0x10000;

// Set by tests and read by startWorker on whatever thread starts an operation, so it is atomic.
// Null lets every worker start.
std::atomic<ThreadStartFilter> g_threadStartFilter{nullptr};

// Holds the save system's file lock while an operation works on files.
class FileLock
{
public:
    // A save that a failure cut short after its commit point is finished
    // first, so that no operation sees its files half replaced.
    FileLock() : m_saveSystem(getSaveSystem())
    {
        // Without a save system nothing is locked and no interrupted save is finished, but the
        // operation still runs.
        if (m_saveSystem != nullptr)
        {
            m_saveSystem->lockFiles();
            // Runs after the lock is taken, so finishing the earlier save cannot overlap another
            // operation's file work.
            finishInterruptedSave();
        }
    }
    ~FileLock()
    {
        if (m_saveSystem != nullptr)
        {
            m_saveSystem->unlockFiles();
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    // Read once at construction, so the destructor unlocks the same object that was locked.
    SaveSystem* m_saveSystem;
};

// The boxes an operation has to show, kept until it has let go of the file
// lock: a box waits for the user, and no other save should wait with it.
class PendingMessages
{
public:
    void add(MessageGroup group, int32_t code, MessageKind kind)
    {
        // Two slots cover the most any caller adds: a save failure plus an erase failure, or a
        // load report plus a save failure. A third add would be dropped silently.
        if (m_count < kCapacity)
        {
            m_messages[m_count++] = {group, code, kind};
        }
    }

    void show() const
    {
        for (uint32_t i = 0; i < m_count; ++i)
        {
            const Message& message = m_messages[i];
            // A group other than these three shows nothing.
            switch (message.group)
            {
                case kMessageGeneral:
                    showGeneralMessage(message.code);
                    break;
                case kMessageCommon:
                    showCommonMessage(message.code, message.kind);
                    break;
                case kMessageWorld:
                    showWorldMessage(message.code, message.kind);
                    break;
            }
        }
    }

private:
    struct Message
    {
        MessageGroup group;
        int32_t code;
        MessageKind kind;
    };
    static constexpr uint32_t kCapacity = 2;

    Message m_messages[kCapacity];
    uint32_t m_count = 0;
};

// The three common files from their images into the set, stopping at the
// first failure.
int32_t writeCommonFiles(CommonSaveData& common, SaveFileSet& files)
{
    // Each writer only stages its file in the set; nothing replaces a file on disk until the
    // caller commits the set.
    int32_t result = common.writeNormalCharacters(&files);
    if (result == kSaveSuccess)
    {
        result = common.writeHardcoreCharacters(&files);
    }
    if (result == kSaveSuccess)
    {
        result = common.writePreferences(&files);
    }
    return result;
}

int32_t writeWorldFiles(WorldSaveData& world, SaveFileSet& files)
{
    const int32_t result = world.writeProgress(&files);
    // The tile map is staged only after the progress file succeeded; otherwise the progress
    // failure is returned.
    return result != kSaveSuccess ? result : world.writeTileMap(&files);
}

// Whether path is folder or lies in it.
bool isIn(const char* path, const char* folder)
{
    // The byte after the prefix must end a path component, so folder w1 does not match a path
    // beginning w10. An empty folder never matches.
    const size_t length = std::strlen(folder);
    return length != 0 && std::strncmp(path, folder, length) == 0 &&
           (path[length] == kPathSeparator || path[length] == '\0');
}

int32_t countWorlds(uint32_t& count)
{
    // The numbers are scanned into a local buffer and dropped; only the count reaches the caller.
    int32_t numbers[kWorldSlotCount];
    return scanWorldFolders(count, numbers, kWorldSlotCount);
}

// The checks of the general group: count the worlds; a failure is shown.
bool countWorldsShowingFailure(uint32_t& count)
{
    int32_t result;
    {
        FileLock lock;
        // Counted under the lock, but the box below is shown after the block has released it.
        result = countWorlds(count);
    }
    if (result != kSaveSuccess)
    {
        showGeneralMessage(result);
        return false;
    }
    return true;
}

// The text cut to capacity - 1 bytes, never inside a UTF-8 sequence.
void copyMessageText(char* destination, uint32_t capacity, const char* text)
{
    if (text == nullptr)
    {
        destination[0] = '\0';
        return;
    }
    size_t length = std::strlen(text);
    // Example with capacity 512 and a 600-byte text: length becomes 511. If a three-byte character
    // starts at byte 509, bytes 511 and 510 are continuation bytes (10xxxxxx), so the loop stops
    // at 509 and copies bytes 0 to 508.
    if (length >= capacity)
    {
        length = capacity - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        {
            --length;
        }
    }
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// The work of each operation

int32_t performEraseWorld(int32_t worldNumber)
{
    int32_t result;
    {
        FileLock lock;
        // The erase runs under the lock; the failure box waits until the lock is released.
        result = eraseWorldFolder(worldNumber);
    }
    if (result != kSaveSuccess)
    {
        showWorldMessage(result, kMessageErase);
    }
    return result;
}

int32_t performListWorlds(uint32_t& count, int32_t* worldNumbers)
{
    int32_t result;
    {
        FileLock lock;
        result = scanWorldFolders(count, worldNumbers, kWorldSlotCount);
    }
    if (result != kSaveSuccess)
    {
        // On failure the count is reset to 0, so a partial scan is never reported.
        count = 0;
        showGeneralMessage(result);
    }
    return result;
}

int32_t performCreateWorld(WorldSaveData& world, int32_t& worldNumber)
{
    PendingMessages messages;
    int32_t result;
    {
        FileLock lock;
        // On success worldNumber holds the free number, and every later step works in that folder.
        result = findFreeWorldNumber(worldNumber);
        if (result == kSaveSuccess)
        {
            // The second argument true prepares the folder for writing.
            result = world.setUpFolder(worldNumber, true);
            // The set lives inside the lock scope, so its staged files never outlast the lock.
            SaveFileSet files;
            if (result == kSaveSuccess)
            {
                result = writeWorldFiles(world, files);
            }
            if (result == kSaveSuccess)
            {
                result = files.commit();
            }
            if (result != kSaveSuccess)
            {
                messages.add(kMessageWorld, result, kMessageSave);
                // The folder was free before: nothing but this save is lost.
                const int32_t erased = eraseWorldFolder(worldNumber);
                if (erased != kSaveSuccess)
                {
                    messages.add(kMessageWorld, erased, kMessageErase);
                    // When the cleanup also fails, the caller gets the erase error rather than the
                    // save error.
                    result = erased;
                }
            }
        }
        else if (result != kSaveNoFreeSlot)
        {
            messages.add(kMessageGeneral, result, kMessageLoad);
        }
    }
    messages.show();
    return result;
}

namespace
{

// True, after the error line, while the common files could not be read when
// the rosters were loaded: writing the rosters in memory would put the
// creator's data over the player's.
bool commonFilesUnread(const char* function)
{
    // Reads the flag that performInitializeCommon stored. Without a save system, writing is
    // allowed.
    const SaveSystem* saveSystem = getSaveSystem();
    if (saveSystem == nullptr || !saveSystem->areCommonFilesUnread())
    {
        return false;
    }
    Plinth::Print(Plinth::PRINT_ERROR,
                  "%s: the common files could not be read when the game loaded them; they are "
                  "not written over.\n",
                  function);
    return true;
}

}  // namespace

int32_t performInitializeCommon(CommonSaveData& common)
{
    PendingMessages messages;
    int32_t result;
    {
        FileLock lock;
        bool unread = false;
        // The argument false opens the folder for reading only. A missing folder (kSaveNotFound)
        // is not an error here; it leads to the rewrite below.
        result = common.setUpFolder(false);
        bool rewrite = result == kSaveNotFound;
        if (result == kSaveSuccess)
        {
            // Every file is read, also after a corrupt one: the files that do
            // read are written back as they were, and only the corrupt one is
            // replaced by the creator's data. A file that cannot be read for
            // another reason stops the work, and nothing is written.
            int32_t (CommonSaveData::*const readers[])() = {&CommonSaveData::readNormalCharacters,
                                                            &CommonSaveData::readHardcoreCharacters,
                                                            &CommonSaveData::readPreferences};
            bool corrupt = false;
            for (auto reader : readers)
            {
                // Calls the three readers in array order through their member pointers.
                result = (common.*reader)();
                if (result == kSaveCorrupt)
                {
                    corrupt = true;
                    result = kSaveSuccess;
                }
                else if (result != kSaveSuccess)
                {
                    // An earlier corrupt file does not matter once another error breaks the loop:
                    // the error is reported, the files count as unread, and nothing is written.
                    break;
                }
            }
            if (result != kSaveSuccess)
            {
                messages.add(kMessageCommon, result, kMessageLoad);
                unread = true;
            }
            else if (corrupt)
            {
                messages.add(kMessageCommon, kSaveCorrupt, kMessageLoad);
                rewrite = true;
            }
        }
        else if (!rewrite)
        {
            messages.add(kMessageCommon, result, kMessageLoad);
            unread = true;
        }
        // Stored on every run, so an initialize that succeeds clears an earlier unread state and
        // lets the common writers save again.
        if (SaveSystem* saveSystem = getSaveSystem())
        {
            saveSystem->setCommonFilesUnread(unread);
        }

        // Reached for a missing folder or a corrupt file. The images then hold the files that did
        // read, plus the creator's data in place of the corrupt one.
        if (rewrite)
        {
            // Each file replaces the old one only once it is complete, so the
            // folder is not emptied first: a write that fails keeps every old
            // file.
            result = common.setUpFolder(true);
            SaveFileSet files;
            if (result == kSaveSuccess)
            {
                result = writeCommonFiles(common, files);
            }
            if (result == kSaveSuccess)
            {
                result = files.commit();
            }
            // A failed rewrite makes the result a failure. A corrupt file that is rewritten
            // successfully still returns success, with its load box shown.
            if (result != kSaveSuccess)
            {
                messages.add(kMessageCommon, result, kMessageSave);
            }
        }
    }
    messages.show();
    return result;
}

int32_t performReadWorld(int32_t worldNumber, WorldSaveData& world)
{
    int32_t result;
    {
        FileLock lock;
        result = world.setUpFolder(worldNumber, false);
        if (result == kSaveSuccess)
        {
            // The tile map is read only after the progress file read succeeded.
            result = world.readProgress();
        }
        if (result == kSaveSuccess)
        {
            result = world.readTileMap();
        }
    }
    if (result != kSaveSuccess)
    {
        showWorldMessage(result, kMessageLoad);
    }
    return result;
}

int32_t performReadWorldSummary(int32_t worldNumber, WorldSaveData& world, int64_t& lastWriteTime)
{
    int32_t result;
    {
        FileLock lock;
        result = world.setUpFolder(worldNumber, false);
        if (result == kSaveSuccess)
        {
            // The write time is taken before the progress is read, and only when the folder
            // opened.
            result = world.getLastWriteTime(lastWriteTime);
        }
        if (result == kSaveSuccess)
        {
            result = world.readProgress();
        }
    }
    // A summary of a world that is not there, or does not read, is simply
    // not offered: no box.
    const bool silent = result >= kSaveAccessDenied && result <= kSaveCorrupt;
    if (result != kSaveSuccess && !silent)
    {
        showWorldMessage(result, kMessageLoad);
    }
    return result;
}

int32_t performShowMessage(int32_t kind, const char* text)
{
    uint32_t buttons = kMessageBoxOk;
    // Any kind other than 1 or 2 gets a plain OK box. This operation takes no file lock because it
    // touches no files.
    if (kind == 1)
    {
        buttons = kMessageBoxYesNoCancel;
    }
    else if (kind == 2)
    {
        buttons = kMessageBoxOkCancel;
    }
    const char* caption = getSaveSystemTexts().messageCaption;
    const int32_t button = showMessageBox(
        caption, text, kMessageBoxSystemModal | kMessageBoxIconInformation | buttons);
    switch (button)
    {
        case kButtonYes:
            return 1;
        case kButtonOk:
            // Example: OK on an OK/Cancel box returns 1, while OK on a plain OK box returns 3, the
            // same as cancel.
            return buttons == kMessageBoxOkCancel ? 1 : 3;
        case kButtonNo:
            return 2;
        case kButtonCancel:
            return 3;
        default:
            return 0;
    }
}

int32_t performWriteCommon(CommonSaveData& common)
{
    int32_t result;
    {
        FileLock lock;
        // While the common files are unread, the folder is never opened and kSaveIoError is
        // reported in the save box.
        result = commonFilesUnread("savesystem::win32::performWriteCommon")
                     ? kSaveIoError
                     : common.setUpFolder(true);
        SaveFileSet files;
        if (result == kSaveSuccess)
        {
            result = writeCommonFiles(common, files);
        }
        if (result == kSaveSuccess)
        {
            result = files.commit();
        }
    }
    if (result != kSaveSuccess)
    {
        showCommonMessage(result, kMessageSave);
    }
    return result;
}

int32_t performWriteFull(int32_t worldNumber, WorldSaveData& world, CommonSaveData& common)
{
    PendingMessages messages;
    int32_t result;
    {
        FileLock lock;
        SaveFileSet files;
        // Both folders are set up and both groups of files are staged into one set, so a single
        // commit applies the common and world files together.
        result = commonFilesUnread("savesystem::win32::performWriteFull")
                     ? kSaveIoError
                     : common.setUpFolder(true);
        if (result != kSaveSuccess)
        {
            messages.add(kMessageCommon, result, kMessageSave);
        }
        else if ((result = world.setUpFolder(worldNumber, true)) != kSaveSuccess)
        {
            messages.add(kMessageWorld, result, kMessageSave);
        }
        else if ((result = writeCommonFiles(common, files)) != kSaveSuccess)
        {
            messages.add(kMessageCommon, result, kMessageSave);
        }
        else if ((result = writeWorldFiles(world, files)) != kSaveSuccess)
        {
            messages.add(kMessageWorld, result, kMessageSave);
        }
        else if ((result = files.commit()) != kSaveSuccess)
        {
            // Told under the caption of the folder whose file failed; the
            // general one when that is neither (the journal, the save root,
            // a file of an earlier save that could not be finished).
            const char* failed = files.getFailedPath();
            // The world folder is checked first, so a path matching both folders is reported under
            // the world caption.
            const MessageGroup group = isIn(failed, world.folderPath)    ? kMessageWorld
                                       : isIn(failed, common.folderPath) ? kMessageCommon
                                                                         : kMessageGeneral;
            messages.add(group, result, kMessageSave);
        }
    }
    messages.show();
    return result;
}

// ---------------------------------------------------------------------------
// Threads

SaveOperation::~SaveOperation()
{
    // Clears the flag only; the thread object is not joined or waited on here.
    started = false;
}

void setThreadStartFilter(ThreadStartFilter filter)
{
    g_threadStartFilter.store(filter);
}

PResult SaveOperation::startWorker(const char* name, Plinth::PThreadEntry entry, void* argument)
{
    const ThreadStartFilter filter = g_threadStartFilter.load();
    PResult result = Plinth::PE_UNKNOWN_ERROR;
    // A refusing filter leaves the result at PE_UNKNOWN_ERROR, so the caller takes the same
    // failure path as a real thread-creation error.
    if (filter == nullptr || filter(name))
    {
        Plinth::PThreadCreateInfo info(entry);
        info.m_stackSize = kOperationStackSize;
        info.m_argument = argument;
        info.m_priority = Plinth::PTHREAD_PRIORITY_NORMAL;
        info.m_name = name;
        result = thread.create(info);
    }
    // Set whether or not the thread was made, so isStarted reports that a start was attempted.
    started = true;
    if (result != Plinth::PE_NO_ERROR)
    {
        // The thread layer has said why the thread could not be made; this
        // says what that cost. It tells nothing of the save folder.
        Plinth::Print(Plinth::PRINT_ERROR,
                      "savesystem::win32::%s: the operation could not run: its worker thread "
                      "\"%s\" could not be started. No save file was read or written.\n",
                      name, name);
    }
    return result;
}

PResult EraseWorldSaveData::startThread(int32_t number)
{
    // The number is stored before the thread starts, because the worker may read it immediately.
    worldNumber = number;
    return startThreadOf(this, "EraseWorldSaveData", [this] { onCompleted(false); });
}

void EraseWorldSaveData::work()
{
    onCompleted(performEraseWorld(worldNumber) == kSaveSuccess);
}

PResult ListWorldSaveData::startThread()
{
    // Reset before the start, so a start that fails leaves a count of 0 behind it.
    count = 0;
    return startThreadOf(this, "ListWorldSaveData", [this] { onCompleted(false); });
}

void ListWorldSaveData::work()
{
    onCompleted(performListWorlds(count, worldNumbers) == kSaveSuccess);
}

PResult CheckCanCreateWorldSaveData::startThread()
{
    return startThreadOf(this, "CheckCanCreateWorldSaveData",
                         [this] { onCompleted(false, false); });
}

void CheckCanCreateWorldSaveData::work()
{
    uint32_t count = 0;
    const bool listed = countWorldsShowingFailure(count);
    // canCreate is true only when the scan succeeded and fewer worlds than kWorldSlotCount exist.
    onCompleted(listed, listed && count < uint32_t(kWorldSlotCount));
}

PResult CheckCanLoadWorldSaveData::startThread()
{
    return startThreadOf(this, "CheckCanLoadWorldSaveData", [this] { onCompleted(false, false); });
}

void CheckCanLoadWorldSaveData::work()
{
    uint32_t count = 0;
    const bool listed = countWorldsShowingFailure(count);
    // canLoad is true only when the scan succeeded and found at least one world.
    onCompleted(listed, listed && count != 0);
}

PResult CreateWorldSaveData::startThread()
{
    return startThreadOf(this, "CreateWorldSaveData",
                         [this] { onCompleted(false, kNoWorldNumber); });
}

void CreateWorldSaveData::work()
{
    int32_t worldNumber = kNoWorldNumber;
    const int32_t result = performCreateWorld(world, worldNumber);
    // The number that performCreateWorld left is passed even when the operation failed.
    onCompleted(result == kSaveSuccess, worldNumber);
}

PResult InitializeCommonSaveData::startThread()
{
    return startThreadOf(this, "InitializeCommonSaveData", [this] { onCompleted(false, 0); });
}

void InitializeCommonSaveData::work()
{
    // Success means a result of 0 from performInitializeCommon.
    onCompleted(performInitializeCommon(common) == 0, 0);
}

PResult ReadWorldSaveData::startThread(int32_t number)
{
    worldNumber = number;
    return startThreadOf(this, "ReadWorldSaveData", [this] { onCompleted(false); });
}

void ReadWorldSaveData::work()
{
    onCompleted(performReadWorld(worldNumber, world) == kSaveSuccess);
}

PResult ReadWorldSummary::startThread(int32_t number)
{
    worldNumber = number;
    return startThreadOf(this, "ReadWorldSummary", [this] { onCompleted(false); });
}

void ReadWorldSummary::work()
{
    onCompleted(performReadWorldSummary(worldNumber, world, lastWriteTime) == kSaveSuccess);
}

PResult ShowSaveSystemMessage::startThread(int32_t messageKind, const char* messageText)
{
    kind = messageKind;
    // The text is copied into the operation's own buffer, so the caller's string need not outlive
    // this call.
    copyMessageText(text, kMessageTextCapacity, messageText);
    return startThreadOf(this, "ShowSaveSystemMessage", [this] { onCompleted(0); });
}

void ShowSaveSystemMessage::work()
{
    // The answer code goes directly to onCompleted; there is no separate success flag.
    onCompleted(performShowMessage(kind, text));
}

PResult WriteCommonSaveData::startThread()
{
    return startThreadOf(this, "WriteCommonSaveData", [this] { onCompleted(false); });
}

void WriteCommonSaveData::work()
{
    onCompleted(performWriteCommon(common) == kSaveSuccess);
}

PResult WriteFullSaveData::startThread(int32_t number)
{
    worldNumber = number;
    return startThreadOf(this, "WriteFullSaveData", [this] { onCompleted(false); });
}

void WriteFullSaveData::work()
{
    // Completes with success only when every step through the single commit has succeeded.
    onCompleted(performWriteFull(worldNumber, world, common) == kSaveSuccess);
}

}  // namespace savesystem::win32
