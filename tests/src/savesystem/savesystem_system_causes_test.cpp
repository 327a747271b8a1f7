// The failures the system gives a save or a load, each made as the system
// makes it where a test can (no descriptor left, a write past the file size
// limit, a read the device fails, access refused to another user), through
// the file layer's fault hook where it cannot (a full disk, a failed sync, a
// folder's entries that cannot be read): every one keeps its result
// code and its box's text, a line names the file or folder and the system's
// cause, and nothing already saved changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OS/PlinthFileSystem.h"
#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_messages.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "support/FileSizeLimit.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

namespace fs = std::filesystem;
using namespace savesystem::win32;
using Plinth::PFileStep;
using savetest::MessageRecorder;
using savetest::SaveRoot;

// World 0: a new world whose listing missed it would take its number.
constexpr int32_t kStoredWorld = 0;
constexpr uid_t kNobody = 65534;

// How the failure is brought about.
enum class Cause
{
    NoDescriptorLeft,  // RLIMIT_NOFILE at the lowest free descriptor: EMFILE
    FileTooLarge,      // RLIMIT_FSIZE below a save file's size: EFBIG
    DiskFull,          // the fault hook's ENOSPC at every file write
    WriteIoError,      // the fault hook's EIO at every file sync
    ListingCutShort,   // the fault hook's EIO at reading a folder's entries
    ReadIoError,       // a stored file that is a link to /proc/self/mem, whose
                       // first bytes no read can have: EIO
    AccessRefused,     // folders 0555 and files 0000, worked on as another
                       // user when the test runs as root: EACCES
};

// The operations, as their workers run them.
enum class Operation
{
    ListWorlds,
    CreateWorld,
    FullSave,
    CommonSave,
    LoadCommon,
    LoadWorld,
    WorldSummary,
    EraseWorld,
    StartUp,  // a second start-up on the folder, which takes its lock
};

const char* nameOf(Operation operation)
{
    switch (operation)
    {
        case Operation::ListWorlds:
            return "list the worlds";
        case Operation::CreateWorld:
            return "create a world";
        case Operation::FullSave:
            return "full save";
        case Operation::CommonSave:
            return "save the common files";
        case Operation::LoadCommon:
            return "load the common files";
        case Operation::LoadWorld:
            return "load a world";
        case Operation::WorldSummary:
            return "read a world's summary";
        case Operation::EraseWorld:
            return "erase a world";
        case Operation::StartUp:
            return "start up";
    }
    return "";
}

int32_t perform(Operation operation)
{
    auto common = std::make_unique<CommonSaveData>();
    auto world = std::make_unique<WorldSaveData>();
    // Data that differs from what is stored: a save that went through, or a
    // load that took a file for corrupt and made it again, would show.
    savetest::fillCommon(*common, 9);
    savetest::fillWorld(*world);
    world->progress.progress.playTime = 9;
    uint32_t count = 0;
    int32_t numbers[kWorldSlotCount];
    int32_t number = kNoWorldNumber;
    int64_t seconds = 0;
    switch (operation)
    {
        case Operation::ListWorlds:
            return performListWorlds(count, numbers);
        case Operation::CreateWorld:
            return performCreateWorld(*world, number);
        case Operation::FullSave:
            return performWriteFull(kStoredWorld, *world, *common);
        case Operation::CommonSave:
            return performWriteCommon(*common);
        case Operation::LoadCommon:
            return performInitializeCommon(*common);
        case Operation::LoadWorld:
            return performReadWorld(kStoredWorld, *world);
        case Operation::WorldSummary:
            return performReadWorldSummary(kStoredWorld, *world, seconds);
        case Operation::EraseWorld:
            return performEraseWorld(kStoredWorld);
        case Operation::StartUp:
        {
            SaveSystem saveSystem;
            return saveSystem.initialize() == Plinth::PE_NO_ERROR ? kSaveSuccess : kSaveIoError;
        }
    }
    return kSaveSuccess;
}

// What an operation did in the child: its result, its boxes and its error
// lines; or why the case could not be made.
struct Report
{
    std::optional<std::string> skipped;
    int32_t result = 0;
    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    std::vector<std::string> errorLines;
};

// One field per line: "skip", "result", "box" (caption and text split by a
// tab) or "line", each line's own newlines taken out.
std::string encode(const Report& report)
{
    const auto flat = [](std::string text)
    {
        for (char& c : text)
        {
            c = c == '\n' ? ' ' : c;
        }
        return text;
    };
    if (report.skipped)
    {
        return "skip\t" + flat(*report.skipped) + "\n";
    }
    std::string text = "result\t" + std::to_string(report.result) + "\n";
    for (const auto& box : report.boxes)
    {
        text += "box\t" + flat(box.first) + "\t" + flat(box.second) + "\n";
    }
    for (const std::string& line : report.errorLines)
    {
        text += "line\t" + flat(line) + "\n";
    }
    return text;
}

Report decode(const std::string& text)
{
    Report report;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab);
        const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (kind == "skip")
        {
            report.skipped = rest;
        }
        else if (kind == "result")
        {
            report.result = std::stoi(rest);
        }
        else if (kind == "box")
        {
            const size_t split = rest.find('\t');
            report.boxes.emplace_back(rest.substr(0, split), rest.substr(split + 1));
        }
        else if (kind == "line")
        {
            report.errorLines.push_back(rest);
        }
    }
    return report;
}

// The lowest descriptor number free now: with the limit there, the next
// descriptor the process asks for is refused with EMFILE.
rlim_t lowestFreeDescriptor()
{
    const int probe = fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0)
    {
        close(probe);
    }
    return rlim_t(probe);
}

// Sets the failure up in the child, runs the operation and reports.
Report runCase(Cause cause, Operation operation)
{
    Report report;
    std::unique_ptr<PlinthTest::FileSizeLimit> sizeLimit;
    switch (cause)
    {
        case Cause::NoDescriptorLeft:
        {
            // UndefinedBehaviorSanitizer checks an object's dynamic type
            // through a pipe the first time it meets the type, and with no
            // descriptor left takes the object for a bad one: the loads,
            // which change nothing, and a save system made and dropped show
            // it the types first.
            perform(Operation::LoadCommon);
            perform(Operation::LoadWorld);
            std::make_unique<SaveSystem>().reset();
            rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = lowestFreeDescriptor();
            setrlimit(RLIMIT_NOFILE, &limit);
            break;
        }
        case Cause::FileTooLarge:
            sizeLimit = std::make_unique<PlinthTest::FileSizeLimit>(2000);
            break;
        case Cause::DiskFull:
            Plinth::SetFileFaultHook([](PFileStep step, const char*)
                                     { return step == PFileStep::WriteFile ? ENOSPC : 0; });
            break;
        case Cause::WriteIoError:
            Plinth::SetFileFaultHook([](PFileStep step, const char*)
                                     { return step == PFileStep::SyncFile ? EIO : 0; });
            break;
        case Cause::ListingCutShort:
            Plinth::SetFileFaultHook([](PFileStep step, const char*)
                                     { return step == PFileStep::ListFolder ? EIO : 0; });
            break;
        case Cause::ReadIoError:
            break;
        case Cause::AccessRefused:
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            {
                report.skipped = std::string(
                                     "the test runs as root and cannot become another "
                                     "user: ") +
                                 std::strerror(errno);
                return report;
            }
            break;
    }
    MessageRecorder recorder;
    PlinthTest::PrintCapture capture;
    report.result = perform(operation);
    for (const auto& box : recorder.boxes())
    {
        report.boxes.emplace_back(box.caption, box.text);
    }
    for (const auto& [level, text] : capture.lines())
    {
        if (level == Plinth::PRINT_ERROR || level == Plinth::PRINT_WARNING)
        {
            report.errorLines.push_back(text);
        }
    }
    return report;
}

// Runs the case in a child process, so that a limit, a user or a hook set
// for it ends with it.
Report runInChild(Cause cause, Operation operation)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeEnds[0]);
        const std::string text = encode(runCase(cause, operation));
        Plinth::WriteAllToDescriptor(pipeEnds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    int status = 0;
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0 ||
                   (got < 0 && errno == EINTR))
            {
                text.append(buffer, size_t(got > 0 ? got : 0));
            }
            waitpid(child, &status, 0);
        });
    close(pipeEnds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    return decode(text);
}

// Every entry under the root: a file's bytes, a link's target, a folder.
std::map<std::string, std::string> snapshot(const SaveRoot& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root.root()))
    {
        const std::string name = fs::relative(entry.path(), root.root()).string();
        if (entry.is_symlink())
        {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        }
        else if (entry.is_directory())
        {
            entries[name] = "folder";
        }
        else
        {
            const savetest::Bytes bytes = savetest::readFile(entry.path().string());
            entries[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

// The entries added, removed or changed from before to after, by name.
std::vector<std::string> changedEntries(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after)
{
    std::vector<std::string> changed;
    for (const auto& [name, contents] : before)
    {
        const auto now = after.find(name);
        if (now == after.end() || now->second != contents)
        {
            changed.push_back(name);
        }
    }
    for (const auto& [name, contents] : after)
    {
        if (before.count(name) == 0)
        {
            changed.push_back(name);
        }
    }
    return changed;
}

// Folders 0555 and files 0000 while it lives (the temporary folder above
// them searchable by anyone), as they were afterwards.
class ReadOnlySaveRoot
{
public:
    explicit ReadOnlySaveRoot(const SaveRoot& root)
    {
        fs::permissions(root.folder().path(), fs::perms::others_exec | fs::perms::group_exec,
                        fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(root.root()))
        {
            m_entries.emplace_back(entry.path(), fs::status(entry.path()).permissions());
        }
        m_entries.emplace_back(root.root(), fs::status(root.root()).permissions());
        for (const auto& [path, permissions] : m_entries)
        {
            fs::permissions(path, fs::is_directory(path) ? fs::perms(0555) : fs::perms::none);
        }
    }
    ~ReadOnlySaveRoot()
    {
        for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        {
            fs::permissions(entry->first, entry->second);
        }
    }
    ReadOnlySaveRoot(const ReadOnlySaveRoot&) = delete;
    ReadOnlySaveRoot& operator=(const ReadOnlySaveRoot&) = delete;

private:
    std::vector<std::pair<fs::path, fs::perms>> m_entries;
};

// The failures a save or a load meets, each with the operation it fails: the
// result code and the box stay the system's, and a line names the save root's
// file or folder that failed with the system's own text.
struct FailureCase
{
    Cause cause;
    Operation operation;
    int32_t result;
    const char* caption;  // null: no box
    const char* systemText;
};

const FailureCase kFailureCases[] = {
    // No descriptor left: each operation's first open fails.
    {Cause::NoDescriptorLeft, Operation::ListWorlds, kSaveIoError, "Save Data",
     "Too many open files"},
    {Cause::NoDescriptorLeft, Operation::CreateWorld, kSaveIoError, "Save Data",
     "Too many open files"},
    {Cause::NoDescriptorLeft, Operation::FullSave, kSaveIoError, "Save Common Save Data",
     "Too many open files"},
    {Cause::NoDescriptorLeft, Operation::CommonSave, kSaveIoError, "Save Common Save Data",
     "Too many open files"},
    {Cause::NoDescriptorLeft, Operation::LoadCommon, kSaveIoError, "Load Common Save Data",
     "Too many open files"},
    {Cause::NoDescriptorLeft, Operation::LoadWorld, kSaveIoError, "Load World Save Data",
     "Too many open files"},
    {Cause::NoDescriptorLeft, Operation::WorldSummary, kSaveIoError, "Load World Save Data",
     "Too many open files"},
    {Cause::NoDescriptorLeft, Operation::EraseWorld, kSaveIoError, "Erase World Save Data",
     "Too many open files"},
    // A folder that cannot be locked is used unlocked, and the warning
    // says why.
    {Cause::NoDescriptorLeft, Operation::StartUp, kSaveSuccess, nullptr, "Too many open files"},
    // A write that fails part-way or at its sync.
    {Cause::FileTooLarge, Operation::FullSave, kSaveIoError, "Save Common Save Data",
     "File too large"},
    {Cause::FileTooLarge, Operation::CreateWorld, kSaveIoError, "Save World Save Data",
     "File too large"},
    {Cause::DiskFull, Operation::FullSave, kSaveNoFreeSpace, "Save Common Save Data",
     "No space left on device"},
    {Cause::DiskFull, Operation::CommonSave, kSaveNoFreeSpace, "Save Common Save Data",
     "No space left on device"},
    {Cause::DiskFull, Operation::CreateWorld, kSaveNoFreeSpace, "Save World Save Data",
     "No space left on device"},
    {Cause::WriteIoError, Operation::FullSave, kSaveIoError, "Save Common Save Data",
     "Input/output error"},
    // A listing cut short is no list of every world: no new world takes
    // the number of one it missed.
    {Cause::ListingCutShort, Operation::ListWorlds, kSaveIoError, "Save Data",
     "Input/output error"},
    {Cause::ListingCutShort, Operation::CreateWorld, kSaveIoError, "Save Data",
     "Input/output error"},
    {Cause::ListingCutShort, Operation::EraseWorld, kSaveIoError, "Erase World Save Data",
     "Input/output error"},
    // A read the device fails is no corrupt file: nothing is made again.
    {Cause::ReadIoError, Operation::LoadCommon, kSaveIoError, "Load Common Save Data",
     "Input/output error"},
    {Cause::ReadIoError, Operation::LoadWorld, kSaveIoError, "Load World Save Data",
     "Input/output error"},
    {Cause::ReadIoError, Operation::WorldSummary, kSaveIoError, "Load World Save Data",
     "Input/output error"},
    // Access refused.
    {Cause::AccessRefused, Operation::CreateWorld, kSaveAccessDenied, "Save World Save Data",
     "Permission denied"},
    {Cause::AccessRefused, Operation::FullSave, kSaveAccessDenied, "Save Common Save Data",
     "Permission denied"},
    {Cause::AccessRefused, Operation::CommonSave, kSaveAccessDenied, "Save Common Save Data",
     "Permission denied"},
    {Cause::AccessRefused, Operation::LoadCommon, kSaveIoError, "Load Common Save Data",
     "Permission denied"},
    {Cause::AccessRefused, Operation::LoadWorld, kSaveIoError, "Load World Save Data",
     "Permission denied"},
    {Cause::AccessRefused, Operation::EraseWorld, kSaveAccessDenied, "Erase World Save Data",
     "Permission denied"},
};

class SaveFailures : public ::testing::TestWithParam<size_t>
{
};

TEST_P(SaveFailures, NameTheSystemsCause)
{
    const FailureCase& test = kFailureCases[GetParam()];
    {
        SCOPED_TRACE(std::string(nameOf(test.operation)) + ", " + test.systemText);
        SaveRoot root;
        MessageRecorder parentRecorder;
        PlinthTest::PrintCapture parentCapture;
        // What is stored before: the common files and world 3, saved whole.
        {
            auto common = std::make_unique<CommonSaveData>();
            auto world = std::make_unique<WorldSaveData>();
            savetest::fillCommon(*common, 1);
            savetest::fillWorld(*world);
            ASSERT_EQ(performWriteFull(kStoredWorld, *world, *common), kSaveSuccess);
        }
        if (test.cause == Cause::ReadIoError)
        {
            if (!fs::exists("/proc/self/mem"))
                GTEST_SKIP() << "no /proc/self/mem to fail a read";
            const std::string file = test.operation == Operation::LoadCommon
                                         ? root.common("normal_characters")
                                         : root.world(kStoredWorld, "progress");
            fs::remove(file);
            fs::create_symlink("/proc/self/mem", file);
        }
        const auto before = snapshot(root);

        Report report;
        {
            std::optional<ReadOnlySaveRoot> readOnly;
            if (test.cause == Cause::AccessRefused)
            {
                readOnly.emplace(root);
            }
            report = runInChild(test.cause, test.operation);
        }
        if (report.skipped)
            GTEST_SKIP() << *report.skipped;

        EXPECT_EQ(report.result, test.result);
        EXPECT_EQ(report.boxes.size(), test.caption != nullptr ? 1u : 0u);
        if (!report.boxes.empty() && test.caption != nullptr)
        {
            EXPECT_EQ(report.boxes[0].first, test.caption);
            EXPECT_EQ(report.boxes[0].second, getSaveSystemTexts().textFor(test.result));
        }
        bool named = false;
        std::string lines;
        for (const std::string& line : report.errorLines)
        {
            named = named || (line.find(root.root()) != std::string::npos &&
                              line.find(test.systemText) != std::string::npos);
            lines += line + "\n";
        }
        EXPECT_TRUE(named) << "no line names the file and the cause:\n" << lines;
        EXPECT_EQ(changedEntries(before, snapshot(root)), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(EachCause, SaveFailures,
                         ::testing::Range(size_t(0), std::size(kFailureCases)),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                             const FailureCase& test = kFailureCases[info.param];
                             std::string name = std::to_string(info.param) + "_" +
                                                nameOf(test.operation) + "_" + test.systemText;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
