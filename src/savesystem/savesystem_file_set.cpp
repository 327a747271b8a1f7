#include "src/savesystem/savesystem_file_set.h"

#include <cstring>
#include <string>
#include <string_view>

#include "OS/PlinthFileSystem.h"
#include "PlinthPrint.h"
#include "src/savesystem/savesystem_files.h"
#include "src/savesystem/savesystem_save_data.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/savesystem/savesystem_world_slots.h"

namespace savesystem::win32
{

using Plinth::Print;
using Plinth::PRINT_ERROR;
using Plinth::PRINT_WARNING;

namespace
{

constexpr const char* kFinishFunction = "savesystem::win32::finishInterruptedSave";

// The journal's first and last lines; one line per file between them, the
// temporary file's path relative to the save root.
constexpr std::string_view kJournalHeader = "orevault save journal\n";
constexpr std::string_view kJournalEnd = "end\n";

// A journal is small: its lines name at most one save's files.
constexpr uint32_t kJournalCapacity = 1024;

constexpr const char* kCommonFiles[] = {kNormalCharactersFileName, kHardcoreCharactersFileName,
                                        kPreferencesFileName};
constexpr const char* kWorldFiles[] = {kProgressFileName, kTileMapFileName};

std::string journalPath()
{
    return std::string(getSaveRootPath()) + kPathSeparator + kJournalFileName;
}

// Whether name is a temporary file of one of names.
template <size_t N>
bool isTemporaryOfAny(const char* name, const char* const (&names)[N])
{
    for (const char* target : names)
    {
        if (Plinth::PAtomicFileWriter::IsTemporaryName(name, target))
        {
            return true;
        }
    }
    return false;
}

// Whether a journal line names a temporary file of the save system's own:
// "common/" and one of the common files, or a world folder and one of the
// world files, each with the writer's temporary ending. Nothing else may be
// moved, whatever a journal says.
bool isOwnTemporaryFile(const std::string& line)
{
    const size_t separator = line.find(kPathSeparator);
    if (separator == std::string::npos)
    {
        return false;
    }
    const std::string folder = line.substr(0, separator);
    const char* name = line.c_str() + separator + 1;
    if (folder == kCommonFolderName)
    {
        return isTemporaryOfAny(name, kCommonFiles);
    }
    return worldNumberOfFolder(folder.c_str()) >= 0 && isTemporaryOfAny(name, kWorldFiles);
}

// The target of a temporary file: its path without the writer's ending.
std::string targetOf(const std::string& temporaryPath)
{
    const size_t ending = temporaryPath.rfind(Plinth::PAtomicFileWriter::kTemporaryMarker);
    return temporaryPath.substr(0, ending);
}

// Adds folder to folders (at most count of them) unless it is there.
void addFolder(std::string* folders, uint32_t& count, const std::string& folder)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (folders[i] == folder)
        {
            return;
        }
    }
    folders[count++] = folder;
}

// The journal's lines between its first and last: 0, the code of why it
// cannot be read (error gets the system's error), or kSaveCorrupt when it is
// not a whole journal.
int32_t readJournal(const std::string& path, std::string lines[], uint32_t& count, int& error)
{
    count = 0;
    // Our journal is only ever a regular file; anything else (a folder, a
    // pipe that would wait for a writer, a socket, a link to nothing) is not
    // one of ours. The entry is there, so a missing file is such a link.
    Plinth::PRegularFileReader reader;
    error = reader.open(path.c_str());
    const Plinth::PFileErrorKind kind = Plinth::GetFileErrorKind(error);
    if (kind == Plinth::PFileErrorKind::IsFolder || kind == Plinth::PFileErrorKind::NotRegular ||
        kind == Plinth::PFileErrorKind::NotFound)
    {
        return kSaveCorrupt;
    }
    char bytes[kJournalCapacity + 1];
    size_t size = 0;
    if (error == 0)
    {
        error = reader.read(bytes, kJournalCapacity + 1, size);
    }
    if (error != 0)
    {
        return saveResultOf(error);
    }
    if (size > kJournalCapacity)
    {
        return kSaveCorrupt;
    }
    const std::string_view text(bytes, size);
    if (!text.starts_with(kJournalHeader) || !text.ends_with(kJournalEnd))
    {
        return kSaveCorrupt;
    }
    std::string_view body = text.substr(kJournalHeader.size());
    body.remove_suffix(kJournalEnd.size());
    while (!body.empty())
    {
        const size_t end = body.find('\n');
        if (end == std::string_view::npos || count == SaveFileSet::kCapacity)
        {
            return kSaveCorrupt;
        }
        lines[count] = std::string(body.substr(0, end));
        if (!isOwnTemporaryFile(lines[count]))
        {
            return kSaveCorrupt;
        }
        ++count;
        body.remove_prefix(end + 1);
    }
    return kSaveSuccess;
}

// The folders a journal's lines name, as "common and world03".
std::string foldersNamed(const std::string lines[], uint32_t count)
{
    std::string folders[SaveFileSet::kCapacity];
    uint32_t folderCount = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        addFolder(folders, folderCount, lines[i].substr(0, lines[i].find(kPathSeparator)));
    }
    std::string text;
    for (uint32_t i = 0; i < folderCount; ++i)
    {
        text += i == 0 ? "" : (i + 1 == folderCount ? " and " : ", ");
        text += folders[i];
    }
    return text;
}

// Removes the temporary files of names in folder.
template <size_t N>
void removeTemporaryFilesIn(const std::string& folder, const char* const (&names)[N])
{
    Plinth::PFolderListing listing;
    if (listing.open(folder.c_str()) != 0)
    {
        return;
    }
    while (const char* name = listing.next())
    {
        if (isTemporaryOfAny(name, names))
        {
            Plinth::RemoveFile((folder + kPathSeparator + name).c_str());
        }
    }
}

}  // namespace

SaveFileSet::~SaveFileSet()
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        m_files[i].discard();
    }
}

int32_t SaveFileSet::fail(uint32_t index, int error)
{
    m_failure = {m_files[index].getTargetPath(), error};
    Print(PRINT_ERROR, "%s: failed to write data for filename %s.\n", m_functions[index],
          m_failure.path.c_str());
    Print(PRINT_ERROR, "%s: %s.\n", m_functions[index],
          describeFileFailure(m_failure.path, error).c_str());
    return saveResultOf(error);
}

int32_t SaveFileSet::add(const char* function, const void* bytes, uint32_t size, const char* path)
{
    using Plinth::PRINT_TRACE;
    if (m_count == kCapacity)
    {
        return kSaveIoError;
    }
    const uint32_t index = m_count++;
    m_functions[index] = function;
    Plinth::PAtomicFileWriter& file = m_files[index];
    Print(PRINT_TRACE, "%s: creating stream writer for filename %s\n", function, path);
    int error = file.open(path);
    if (error != 0)
    {
        m_failure = {path, error};
        Print(PRINT_ERROR, "%s: failed to create stream writer for filename %s.\n", function, path);
        Print(PRINT_ERROR, "%s: %s.\n", function, describeFileFailure(path, error).c_str());
        return saveResultOf(error);
    }
    Print(PRINT_TRACE, "%s: writing data for filename %s\n", function, path);
    error = file.write(bytes, size);
    Print(PRINT_TRACE, "%s: closing file with filename %s\n", function, path);
    if (error == 0)
    {
        error = file.finish();
    }
    return error != 0 ? fail(index, error) : kSaveSuccess;
}

int32_t SaveFileSet::writeJournal(bool& placed)
{
    placed = false;
    const std::string root = std::string(getSaveRootPath()) + kPathSeparator;
    std::string text(kJournalHeader);
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const std::string& path = m_files[i].getTemporaryPath();
        if (root.size() == 1 || path.compare(0, root.size(), root) != 0 ||
            !isOwnTemporaryFile(path.substr(root.size())))
        {
            // Only the save system's own files under the root can be replaced
            // together.
            m_failure = {m_files[i].getTargetPath(), 0};
            Print(PRINT_ERROR, "%s: nothing was saved: %s is no save file in the save folder.\n",
                  m_functions[0], m_failure.path.c_str());
            return kSaveIoError;
        }
        text += path.substr(root.size());
        text += '\n';
    }
    text += kJournalEnd;

    m_failure = {journalPath(), 0};
    Plinth::PAtomicFileWriter journal;
    int error = journal.open(m_failure.path.c_str());
    if (error == 0)
    {
        error = journal.write(text.data(), text.size());
    }
    if (error == 0)
    {
        error = journal.finish();
    }
    if (error == 0)
    {
        error = journal.moveIntoPlace();
        placed = error == 0;
    }
    if (error == 0)
    {
        // The commit point: the journal's own entry on disk.
        m_failure.path = getSaveRootPath();
        error = Plinth::SyncFolder(getSaveRootPath());
    }
    if (error == 0)
    {
        m_failure = {};
        return kSaveSuccess;
    }
    m_failure.error = error;
    Print(PRINT_ERROR, "%s: nothing was saved: the save's journal could not be put in place: %s.\n",
          m_functions[0], describeFileFailure(m_failure.path, error).c_str());
    return saveResultOf(error);
}

int32_t SaveFileSet::commit()
{
    if (m_count == 0)
    {
        return kSaveSuccess;
    }
    // A save an earlier failure left unfinished goes first: its journal
    // would move its files over these later, and this save's journal takes
    // the place of its journal.
    int32_t result = finishInterruptedSave(&m_failure);
    if (result != kSaveSuccess)
    {
        Print(PRINT_ERROR, "%s: nothing was saved: a save cut short must be finished first.\n",
              m_functions[0]);
        return result;
    }
    if (m_count == 1)
    {
        // As the writer's own commit: a folder that cannot be synced does not
        // undo a move that was made.
        const int error = m_files[0].moveIntoPlace();
        if (error != 0)
        {
            return fail(0, error);
        }
        Plinth::SyncFolder(Plinth::PAtomicFileWriter::FolderOf(m_files[0].getTargetPath()).c_str());
        return kSaveSuccess;
    }
    bool journalPlaced = false;
    result = writeJournal(journalPlaced);
    if (result != kSaveSuccess)
    {
        // Before the commit point: the old files stay, the new ones go.
        // A journal that reached its place but not the disk is taken back;
        // while it cannot be, it commits the save, and its files must stay.
        if (journalPlaced && Plinth::RemoveFile(journalPath().c_str()) != 0)
        {
            for (uint32_t i = 0; i < m_count; ++i)
            {
                m_files[i].release();
            }
        }
        return result;
    }

    std::string folders[kCapacity];
    uint32_t folderCount = 0;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const int error = m_files[i].moveIntoPlace();
        if (error != 0)
        {
            // Kept for the journal, which finishes the save later.
            m_files[i].release();
            if (result == kSaveSuccess)
            {
                result = fail(i, error);
            }
            continue;
        }
        addFolder(folders, folderCount,
                  Plinth::PAtomicFileWriter::FolderOf(m_files[i].getTargetPath()));
    }
    bool synced = true;
    for (uint32_t i = 0; i < folderCount; ++i)
    {
        const int error = Plinth::SyncFolder(folders[i].c_str());
        if (error != 0)
        {
            synced = false;
            Print(PRINT_WARNING,
                  "%s: the save is made, but %s; its journal stays until the folder "
                  "can be synced.\n",
                  m_functions[0], describeFileFailure(folders[i], error).c_str());
        }
    }
    // The new files are in place either way; a folder that could not be
    // synced keeps the journal, so that a crash before the system writes the
    // folder's entries out cannot undo part of the save.
    if (result == kSaveSuccess && synced)
    {
        Plinth::RemoveFile(journalPath().c_str());
    }
    return result;
}

int32_t finishInterruptedSave(SaveFailure* failure)
{
    SaveFailure unused;
    SaveFailure& failed = failure != nullptr ? *failure : unused;
    failed = {};
    if (getSaveRootPath()[0] == '\0')
    {
        return kSaveSuccess;
    }
    const std::string journal = journalPath();
    int error = 0;
    std::string lines[SaveFileSet::kCapacity];
    uint32_t count = 0;
    switch (Plinth::QueryPathEntry(journal.c_str(), &error))
    {
        case Plinth::PPathKind::Missing:
            return kSaveSuccess;
        case Plinth::PPathKind::Error:
            break;
        case Plinth::PPathKind::File:
        case Plinth::PPathKind::Folder:
            if (readJournal(journal, lines, count, error) == kSaveCorrupt)
            {
                Print(PRINT_ERROR, "%s: ignoring the journal %s, which is not one of ours.\n",
                      kFinishFunction, journal.c_str());
                error = Plinth::RemoveFile(journal.c_str());
                if (error != 0)
                {
                    failed = {journal, error};
                    Print(PRINT_ERROR, "%s: no save can be made while %s.\n", kFinishFunction,
                          describeFileFailure(journal, error).c_str());
                }
                return saveResultOf(error);
            }
            break;
    }
    if (error != 0)
    {
        // A journal that may be ours but cannot be read.
        failed = {journal, error};
    }

    const std::string root = std::string(getSaveRootPath()) + kPathSeparator;
    std::string folders[SaveFileSet::kCapacity];
    uint32_t folderCount = 0;
    // Every move is tried; the first failure is the one told.
    const bool readable = failed.error == 0;
    for (uint32_t i = 0; i < count && readable; ++i)
    {
        const std::string temporary = root + lines[i];
        // A temporary file that is gone was moved before the save stopped.
        if (Plinth::QueryPathEntry(temporary.c_str()) == Plinth::PPathKind::File)
        {
            error = Plinth::MovePath(temporary.c_str(), targetOf(temporary).c_str());
            if (error != 0 && failed.error == 0)
            {
                failed = {targetOf(temporary), error};
            }
        }
        addFolder(folders, folderCount, Plinth::PAtomicFileWriter::FolderOf(temporary));
    }
    for (uint32_t i = 0; i < folderCount; ++i)
    {
        error = Plinth::SyncFolder(folders[i].c_str());
        // A folder erased since (a new world whose save failed) has nothing
        // left to sync.
        if (error != 0 && Plinth::GetFileErrorKind(error) != Plinth::PFileErrorKind::NotFound &&
            failed.error == 0)
        {
            failed = {folders[i], error};
        }
    }
    if (failed.error == 0 && (error = Plinth::RemoveFile(journal.c_str())) != 0)
    {
        failed = {journal, error};
    }
    if (failed.error == 0)
    {
        return kSaveSuccess;
    }
    const std::string saved =
        count != 0 ? " (it was saving " + foldersNamed(lines, count) + ")" : "";
    Print(PRINT_ERROR,
          "%s: a save cut short could not be finished: %s%s; no other save can be made until it "
          "is.\n",
          kFinishFunction, describeFileFailure(failed.path, failed.error).c_str(), saved.c_str());
    return saveResultOf(failed.error);
}

void removeStrayTemporaryFiles()
{
    const std::string root = getSaveRootPath();
    if (root.empty())
    {
        return;
    }
    constexpr const char* kJournalNames[] = {kJournalFileName};
    removeTemporaryFilesIn(root, kJournalNames);
    removeTemporaryFilesIn(root + kPathSeparator + kCommonFolderName, kCommonFiles);
    Plinth::PFolderListing listing;
    if (listing.open(root.c_str()) != 0)
    {
        return;
    }
    while (const char* name = listing.next())
    {
        if (worldNumberOfFolder(name) >= 0)
        {
            const std::string folder = root + kPathSeparator + name;
            removeTemporaryFilesIn(folder, kWorldFiles);
            // A new world whose first save was cut short before its commit
            // point is left empty: it is no world, and listed it would stand
            // for the newest one. The system refuses to remove a folder that
            // still holds anything, so no world with a file left is touched.
            Plinth::RemoveFolder(folder.c_str());
        }
    }
}

}  // namespace savesystem::win32
