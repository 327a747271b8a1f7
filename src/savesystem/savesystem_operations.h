// The save operations. The main thread creates one on the heap, fills its data
// and starts it; the operation does its file work on a worker thread of its
// own, named after it, shows any failure in a message box from there, and ends
// by calling onCompleted on that thread, once. The owner implements onCompleted:
// it keeps the results and posts the operation to its completion queue, which
// the main thread runs later; after posting, the worker never touches the
// operation again, and nothing waits for the worker.
//
// An operation whose thread cannot be started completes at once, on the
// calling thread, with a failure, so that no owner waits for it forever; the
// error line then names the operation and says that it could not run, and no
// message box is shown (the boxes are the workers').
#pragma once

#include <cstdint>

#include "OS/PlinthThread.h"
#include "src/savesystem/savesystem_save_data.h"
#include "src/savesystem/savesystem_world_slots.h"

namespace savesystem::win32
{

// Bytes of a show-message text, terminator included.
constexpr uint32_t kMessageTextCapacity = 512;

// Fault injection for tests: while a filter is set, an operation whose worker
// the filter refuses (by the thread's name) gets no thread, as if the system
// could not make one. Null removes the filter.
using ThreadStartFilter = bool (*)(const char* threadName);
void setThreadStartFilter(ThreadStartFilter filter);

// What every operation with a worker holds first: its thread and whether it
// was started.
class SaveOperation
{
public:
    SaveOperation() = default;
    SaveOperation(const SaveOperation&) = delete;
    SaveOperation& operator=(const SaveOperation&) = delete;
    // Only forgets the started flag: nothing waits for the worker.
    virtual ~SaveOperation();

    bool isStarted() const { return started; }

protected:
    // Runs operation->work() on a thread of 64 KB at normal priority named
    // name: 0; or 9 when the thread cannot be made: after the thread layer's
    // report, the error line "savesystem::win32::<name>: the operation could
    // not run: ...", then completeWithFailure runs at once.
    template <typename Operation, typename Failure>
    Plinth::PResult startThreadOf(Operation* operation, const char* name,
                                  Failure completeWithFailure)
    {
        const Plinth::PResult result = startWorker(
            name,
            [](void* argument) -> uint32_t
            {
                static_cast<Operation*>(argument)->work();
                return 0;
            },
            operation);
        if (result != Plinth::PE_NO_ERROR)
        {
            completeWithFailure();
        }
        return result;
    }

    Plinth::PThread thread;
    bool started = false;

private:
    Plinth::PResult startWorker(const char* name, Plinth::PThreadEntry entry, void* argument);
};

// Erases one world's folder. Changes files.
class EraseWorldSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread(int32_t number);
    virtual void onCompleted(bool success) = 0;

    int32_t worldNumber = kNoWorldNumber;

private:
    friend class SaveOperation;
    void work();
};

// Lists the worlds, newest first.
class ListWorldSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread();
    virtual void onCompleted(bool success) = 0;

    uint32_t count = 0;
    int32_t worldNumbers[kWorldSlotCount] = {};

private:
    friend class SaveOperation;
    void work();
};

// Whether a new world can be made: fewer than 99 stored.
class CheckCanCreateWorldSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread();
    virtual void onCompleted(bool success, bool canCreate) = 0;

private:
    friend class SaveOperation;
    void work();
};

// Whether a world can be loaded: at least one stored.
class CheckCanLoadWorldSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread();
    virtual void onCompleted(bool success, bool canLoad) = 0;

private:
    friend class SaveOperation;
    void work();
};

// Stores a new world under the lowest free number; the creator fills the map
// and progress images. Changes files.
class CreateWorldSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread();
    // worldNumber is -1 when no number was free or the worlds could not be
    // listed.
    virtual void onCompleted(bool success, int32_t worldNumber) = 0;

    WorldSaveData world;

private:
    friend class SaveOperation;
    void work();
};

// Loads the common files when they exist and makes them from the creator's
// images when they do not (or one of them is corrupt). Changes files.
class InitializeCommonSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread();
    // The second argument is always 0.
    virtual void onCompleted(bool success, int32_t unused) = 0;

    CommonSaveData common;

private:
    friend class SaveOperation;
    void work();
};

// Reads one world's progress and map.
class ReadWorldSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread(int32_t number);
    virtual void onCompleted(bool success) = 0;

    int32_t worldNumber = kNoWorldNumber;
    WorldSaveData world;

private:
    friend class SaveOperation;
    void work();
};

// Reads one world's progress and when it was last saved. A world that is not
// there, or corrupt, fails without a message box.
class ReadWorldSummary : public SaveOperation
{
public:
    Plinth::PResult startThread(int32_t number);
    virtual void onCompleted(bool success) = 0;

    int32_t worldNumber = kNoWorldNumber;
    int64_t lastWriteTime = 0;  // seconds since 1970-01-01 UTC
    WorldSaveData world;

private:
    friend class SaveOperation;
    void work();
};

// Shows a text of the movie's in a box and reports the answer: 1 yes (or OK on
// an OK/Cancel box), 2 no, 3 cancel (or OK on a plain OK box), 0 otherwise.
class ShowSaveSystemMessage : public SaveOperation
{
public:
    // kind 0 OK, 1 Yes/No/Cancel, 2 OK/Cancel (any other kind: OK). A text
    // longer than 511 bytes is cut at the last whole character that fits.
    Plinth::PResult startThread(int32_t messageKind, const char* messageText);
    virtual void onCompleted(int32_t answer) = 0;

    int32_t kind = 0;
    char text[kMessageTextCapacity] = {};

private:
    friend class SaveOperation;
    void work();
};

// Writes both rosters and the preferences from the creator's images. Changes
// files.
class WriteCommonSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread();
    virtual void onCompleted(bool success) = 0;

    CommonSaveData common;

private:
    friend class SaveOperation;
    void work();
};

// The game's save: the common files and one world's files. Changes files.
class WriteFullSaveData : public SaveOperation
{
public:
    Plinth::PResult startThread(int32_t number);
    virtual void onCompleted(bool success) = 0;

    int32_t worldNumber = kNoWorldNumber;
    WorldSaveData world;
    CommonSaveData common;

private:
    friend class SaveOperation;
    void work();
};

// The worker's part of each operation: the file work and its message boxes;
// the result is 0 on success. Exposed for the operations' own tests.
int32_t performEraseWorld(int32_t worldNumber);
int32_t performListWorlds(uint32_t& count, int32_t* worldNumbers);
int32_t performCreateWorld(WorldSaveData& world, int32_t& worldNumber);
int32_t performInitializeCommon(CommonSaveData& common);
int32_t performReadWorld(int32_t worldNumber, WorldSaveData& world);
int32_t performReadWorldSummary(int32_t worldNumber, WorldSaveData& world, int64_t& lastWriteTime);
int32_t performShowMessage(int32_t kind, const char* text);
int32_t performWriteCommon(CommonSaveData& common);
int32_t performWriteFull(int32_t worldNumber, WorldSaveData& world, CommonSaveData& common);

}  // namespace savesystem::win32

namespace savesystem
{

// The preferences reach the disk with the next write of the common files; this
// operation writes nothing and has no thread. Its creator calls onCompleted
// with success right after creating it. It counts as changing files.
class WritePreferencesSaveData
{
public:
    WritePreferencesSaveData() = default;
    WritePreferencesSaveData(const WritePreferencesSaveData&) = delete;
    WritePreferencesSaveData& operator=(const WritePreferencesSaveData&) = delete;
    virtual ~WritePreferencesSaveData() = default;
    virtual void onCompleted(bool success) = 0;
};

}  // namespace savesystem
