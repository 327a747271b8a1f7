#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "OS/PlinthAtomicFileWriter.h"
#include "OS/PlinthFileSystem.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedUmask.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

namespace fs = std::filesystem;
using Plinth::PAtomicFileWriter;
using Plinth::PFileErrorKind;
using Plinth::PFileStep;
using Plinth::PPathKind;

std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The permission bits of a file, 0 when it cannot be seen.
mode_t modeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    Plinth::PFolderListing listing;
    EXPECT_EQ(listing.open(folder.c_str()), 0);
    while (const char* name = listing.next())
    {
        names.insert(name);
    }
    return names;
}

// Fails every step of one kind with one error, counting the steps seen.
struct FaultPlan
{
    PFileStep step = PFileStep::CreateFile;
    int error = 0;
    std::vector<PFileStep> seen;
};
FaultPlan* g_plan = nullptr;

class ScopedFaults
{
public:
    ScopedFaults(FaultPlan& plan)
    {
        g_plan = &plan;
        Plinth::SetFileFaultHook(
            [](PFileStep step, const char*)
            {
                g_plan->seen.push_back(step);
                return step == g_plan->step ? g_plan->error : 0;
            });
    }
    ~ScopedFaults()
    {
        Plinth::SetFileFaultHook(nullptr);
        g_plan = nullptr;
    }
};

TEST(PlinthFileSystem, ErrorKinds)
{
    const struct
    {
        int error;
        PFileErrorKind kind;
    } cases[] = {
        {0, PFileErrorKind::None},
        {ENOENT, PFileErrorKind::NotFound},
        {ENOTDIR, PFileErrorKind::NotFound},
        {ENAMETOOLONG, PFileErrorKind::NotFound},
        {ENOSPC, PFileErrorKind::NoSpace},
        {EDQUOT, PFileErrorKind::NoSpace},
        {EACCES, PFileErrorKind::NotPermitted},
        {EPERM, PFileErrorKind::NotPermitted},
        {EROFS, PFileErrorKind::NotPermitted},
        {EWOULDBLOCK, PFileErrorKind::InUse},
        {EISDIR, PFileErrorKind::IsFolder},
        {Plinth::kNotARegularFileError, PFileErrorKind::NotRegular},
        {EIO, PFileErrorKind::Other},
        {EFBIG, PFileErrorKind::Other},
        {EEXIST, PFileErrorKind::Other},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(Plinth::GetFileErrorKind(test.error), test.kind) << test.error;
    }
}

TEST(PlinthFileSystem, PathsFoldersAndListings)
{
    PlinthTest::TempFolder folder;
    const std::string sub = folder.file("sub");
    const std::string file = folder.file("file");
    put(file, "x");
    EXPECT_EQ(Plinth::QueryPath(file.c_str()), PPathKind::File);
    EXPECT_EQ(Plinth::QueryPath(sub.c_str()), PPathKind::Missing);
    EXPECT_EQ(Plinth::QueryPath((file + "/below").c_str()), PPathKind::Missing);

    EXPECT_EQ(Plinth::MakeFolder(sub.c_str()), 0);
    EXPECT_EQ(Plinth::MakeFolder(sub.c_str()), 0) << "an existing folder counts as made";
    EXPECT_EQ(Plinth::MakeFolder(file.c_str()), EEXIST) << "a file is not a folder";
    EXPECT_EQ(Plinth::QueryPath(sub.c_str()), PPathKind::Folder);

    // A link is followed by QueryPath and not by QueryPathEntry.
    fs::create_directory_symlink(sub, folder.file("link"));
    EXPECT_EQ(Plinth::QueryPath(folder.file("link").c_str()), PPathKind::Folder);
    EXPECT_EQ(Plinth::QueryPathEntry(folder.file("link").c_str()), PPathKind::File);

    EXPECT_EQ(namesIn(folder.path().string()), (std::set<std::string>{"file", "sub", "link"}));
    Plinth::PFolderListing listing;
    EXPECT_EQ(listing.open(folder.file("none").c_str()), ENOENT);
    EXPECT_EQ(listing.next(), nullptr);
    // A listing whose entries the system fails to read ends with its error,
    // which a listing run to its end does not have.
    {
        FaultPlan plan{PFileStep::ListFolder, EIO, {}};
        ScopedFaults faults(plan);
        EXPECT_EQ(listing.open(folder.path().c_str()), 0);
        EXPECT_EQ(listing.next(), nullptr);
        EXPECT_EQ(listing.getError(), EIO);
    }
    EXPECT_EQ(listing.open(folder.path().c_str()), 0);
    EXPECT_EQ(listing.getError(), 0);
    size_t names = 0;
    while (listing.next() != nullptr)
    {
        ++names;
    }
    EXPECT_EQ(names, 3u);
    EXPECT_EQ(listing.getError(), 0);

    EXPECT_EQ(Plinth::MovePath(file.c_str(), (sub + "/moved").c_str()), 0);
    EXPECT_EQ(contentsOf(sub + "/moved"), "x");
    EXPECT_EQ(Plinth::RemoveFolder(sub.c_str()), ENOTEMPTY);
    EXPECT_EQ(Plinth::RemoveFile((sub + "/moved").c_str()), 0);
    EXPECT_EQ(Plinth::RemoveFolder(sub.c_str()), 0);
    EXPECT_EQ(Plinth::SyncFolder(folder.path().c_str()), 0);
    EXPECT_EQ(Plinth::SyncFolder(sub.c_str()), ENOENT);

    int64_t nanoseconds = 0;
    EXPECT_EQ(Plinth::GetLastWriteTime(folder.path().c_str(), nanoseconds), 0);
    EXPECT_GT(nanoseconds, int64_t{1600000000} * 1000000000);
    EXPECT_EQ(Plinth::GetLastWriteTime(sub.c_str(), nanoseconds), ENOENT);
}

// A folder's lock keeps a second holder out until it is let go; a path that
// cannot be opened gives its error. (Other processes: the save folder's tests.)
TEST(PlinthPathLock, OneHolderAtATime)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.path().string();
    Plinth::PPathLock first;
    Plinth::PPathLock second;
    EXPECT_EQ(first.lock(path.c_str()), 0);
    EXPECT_TRUE(first.isLocked());
    EXPECT_EQ(Plinth::GetFileErrorKind(second.lock(path.c_str())), PFileErrorKind::InUse);
    EXPECT_FALSE(second.isLocked());
    first.unlock();
    EXPECT_EQ(second.lock(path.c_str()), 0);
    EXPECT_EQ(first.lock(folder.file("missing").c_str()), ENOENT);
    EXPECT_FALSE(first.isLocked());
}

// A regular file reads whole, by parts and again from the start; a folder,
// a pipe with no writer, a device and a socket are refused when opened,
// without waiting.
TEST(PlinthRegularFileReader, ReadsFilesAndRefusesEverythingElse)
{
    PlinthTest::TempFolder folder;
    const std::string file = folder.file("file");
    put(file, "abcdef");
    Plinth::PRegularFileReader reader;
    ASSERT_EQ(reader.open(file.c_str()), 0);
    EXPECT_EQ(reader.getSize(), 6);
    char bytes[8] = {};
    size_t done = 0;
    EXPECT_EQ(reader.read(bytes, 2, done), 0);
    EXPECT_EQ(std::string(bytes, done), "ab");
    EXPECT_EQ(reader.skip(1), 0);
    EXPECT_EQ(reader.read(bytes, sizeof(bytes), done), 0);
    EXPECT_EQ(std::string(bytes, done), "def");
    EXPECT_EQ(reader.rewind(), 0);
    EXPECT_EQ(reader.read(bytes, sizeof(bytes), done), 0);
    EXPECT_EQ(std::string(bytes, done), "abcdef");

    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // A socket's entry, which no open can open.
    const std::string socket = folder.file("socket");
    ASSERT_EQ(mknod(socket.c_str(), S_IFSOCK | 0644, 0), 0);
    const struct
    {
        std::string path;
        int error;
        const char* description;
    } refused[] = {
        {folder.path().string(), EISDIR, "is a folder"},
        {pipe, Plinth::kNotARegularFileError, "is not a regular file"},
        {"/dev/null", Plinth::kNotARegularFileError, "is not a regular file"},
        {socket, Plinth::kNotARegularFileError, "is not a regular file"},
        {folder.file("missing"), ENOENT, "No such file or directory"},
    };
    for (const auto& test : refused)
    {
        EXPECT_EQ(reader.open(test.path.c_str()), test.error) << test.path;
        EXPECT_FALSE(reader.isOpen());
        EXPECT_STREQ(Plinth::DescribeFileError(test.error), test.description);
    }
}

// Opened for writing, a regular file is made when missing and keeps its bytes
// when there; a folder, a pipe (with or without a reader at its other end), a
// socket and a device are refused, and nothing waits for a pipe's other end.
TEST(PlinthOpenRegularFile, WritesRegularFilesOnlyAndNeverWaits)
{
    PlinthTest::TempFolder folder;
    const std::string file = folder.file("file");
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            int descriptor = -1;
            ASSERT_EQ(Plinth::OpenRegularFile(file.c_str(), Plinth::PFileAccess::Write, descriptor),
                      0);
            ASSERT_EQ(::write(descriptor, "abcdef", 6), 6);
            ::close(descriptor);
            int64_t size = 0;
            ASSERT_EQ(Plinth::OpenRegularFile(file.c_str(), Plinth::PFileAccess::Write, descriptor,
                                              &size),
                      0);
            EXPECT_EQ(size, 6);
            ASSERT_EQ(::write(descriptor, "AB", 2), 2);
            ::close(descriptor);
            EXPECT_EQ(contentsOf(file), "ABcdef");

            const std::string pipe = folder.file("pipe");
            ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
            const std::string socketPath = folder.file("socket");
            const int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
            ASSERT_EQ(::bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&address),
                             sizeof(address)),
                      0);
            const struct
            {
                std::string path;
                int error;
            } refused[] = {
                {folder.path().string(), EISDIR},
                {pipe, Plinth::kNotARegularFileError},
                {socketPath, Plinth::kNotARegularFileError},
                {"/dev/null", Plinth::kNotARegularFileError},
            };
            for (const auto& test : refused)
            {
                EXPECT_EQ(Plinth::OpenRegularFile(test.path.c_str(), Plinth::PFileAccess::Write,
                                                  descriptor),
                          test.error)
                    << test.path;
                EXPECT_EQ(descriptor, -1);
            }
            // A reader at the pipe's other end: opened, and still refused.
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            EXPECT_EQ(Plinth::OpenRegularFile(pipe.c_str(), Plinth::PFileAccess::Write, descriptor),
                      Plinth::kNotARegularFileError);
            ::close(reader);
            ::close(socketDescriptor);
        });
}

// A new file or nothing: whatever is at the name stays as it was, and no
// link is passed through, at the name or on the way.
TEST(PlinthWriteNewFile, CreatesOnlyNewFilesAndPassesThroughNoLink)
{
    PlinthTest::TempFolder temporary;
    // Absolute paths are walked from the root, so the folder's own path must
    // hold no link.
    const std::string folder = fs::canonical(temporary.path()).string();
    fs::create_directories(folder + "/sub/deeper");
    fs::create_directories(folder + "/elsewhere");
    put(folder + "/existing", "old");
    put(folder + "/elsewhere/target", "target");
    fs::create_symlink(folder + "/elsewhere/target", folder + "/link");
    fs::create_symlink(folder + "/elsewhere/missing", folder + "/dangling");
    fs::create_directory_symlink(folder + "/elsewhere", folder + "/folderLink");
    const struct
    {
        const char* name;
        int error;
    } cases[] = {
        // Written.
        {"/new", 0},
        {"/sub/deeper/new", 0},
        {"//sub//new", 0},
        // Taken names, links whatever they point at.
        {"/existing", EEXIST},
        {"/link", EEXIST},
        {"/dangling", EEXIST},
        {"/sub", EEXIST},
        // Paths through a link, a file or nothing.
        {"/folderLink/new", ELOOP},
        {"/existing/new", ENOTDIR},
        {"/missing/new", ENOENT},
        {"/sub/", EISDIR},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string path = folder + test.name;
        EXPECT_EQ(Plinth::WriteNewFile(path.c_str(), "new", 3), test.error);
        if (test.error == 0)
        {
            EXPECT_EQ(contentsOf(path), "new");
        }
    }
    EXPECT_EQ(Plinth::WriteNewFile("", "new", 3), ENOENT);
    EXPECT_EQ(contentsOf(folder + "/existing"), "old");
    EXPECT_EQ(contentsOf(folder + "/elsewhere/target"), "target");
    EXPECT_EQ(namesIn(folder + "/elsewhere"), std::set<std::string>{"target"});

    // A relative path starts at the working folder.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    EXPECT_EQ(Plinth::WriteNewFile("sub/relative", "new", 3), 0);
    EXPECT_EQ(Plinth::WriteNewFile("folderLink/relative", "new", 3), ELOOP);
    fs::current_path(previous);
    EXPECT_EQ(contentsOf(folder + "/sub/relative"), "new");

    // Each step's failure comes back as it was given.
    for (const PFileStep step : {PFileStep::CreateFile, PFileStep::WriteFile, PFileStep::CloseFile})
    {
        SCOPED_TRACE(static_cast<int>(step));
        FaultPlan plan{step, ENOSPC, {}};
        ScopedFaults faults(plan);
        const std::string path = folder + "/faulted" + std::to_string(static_cast<int>(step));
        EXPECT_EQ(Plinth::WriteNewFile(path.c_str(), "new", 3), ENOSPC);
        // Refused before it was created, or created and removed again.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_EQ(plan.seen.back(),
                  step == PFileStep::CreateFile ? PFileStep::CreateFile : PFileStep::RemoveFile);
    }
}

// A file that cannot be written whole is removed, so that its name is free
// for the next try; only the file created is, never one put in its place.
TEST(PlinthWriteNewFile, RemovesTheFileItCouldNotWriteWhole)
{
    PlinthTest::TempFolder temporary;
    const std::string folder = fs::canonical(temporary.path()).string();
    const std::string bytes(4096, 'x');
    // A write past the limit fails with EFBIG: at once at 0, leaving the
    // file empty, or part way, leaving it cut.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{1000}})
    {
        SCOPED_TRACE(limit);
        const std::string path = folder + "/cut" + std::to_string(limit);
        {
            PlinthTest::FileSizeLimit full(limit);
            EXPECT_EQ(Plinth::WriteNewFile(path.c_str(), bytes.data(), bytes.size()), EFBIG);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_EQ(Plinth::WriteNewFile(path.c_str(), bytes.data(), bytes.size()), 0);
        const std::string written = contentsOf(path);
        EXPECT_EQ(written.size(), bytes.size());
        EXPECT_TRUE(written == bytes);
    }

    // Something put at the name before the removal (the file moved away, a
    // file or a link in its place) stays, and so does the moved file.
    static std::string s_name;
    static std::string s_kind;
    for (const char* kind : {"file", "link"})
    {
        SCOPED_TRACE(kind);
        s_name = folder + "/swapped-" + kind;
        s_kind = kind;
        Plinth::SetFileFaultHook(
            [](PFileStep step, const char*)
            {
                if (step != PFileStep::CloseFile)
                {
                    return 0;
                }
                fs::rename(s_name, s_name + ".moved");
                if (s_kind == "file")
                {
                    put(s_name, "theirs");
                }
                else
                {
                    fs::create_symlink(s_name + ".moved", s_name);
                }
                return ENOSPC;
            });
        EXPECT_EQ(Plinth::WriteNewFile(s_name.c_str(), "new", 3), ENOSPC);
        Plinth::SetFileFaultHook(nullptr);
        EXPECT_EQ(fs::is_symlink(s_name), s_kind == "link");
        EXPECT_EQ(contentsOf(s_name), s_kind == "link" ? "new" : "theirs");
        EXPECT_EQ(contentsOf(s_name + ".moved"), "new");
    }
}

TEST(PlinthAtomicFileWriter, ReplacesTheTargetWholeOnCommit)
{
    PlinthTest::TempFolder folder;
    const std::string target = folder.file("target");
    put(target, "old contents that are longer");
    {
        PAtomicFileWriter writer;
        ASSERT_EQ(writer.open(target.c_str()), 0);
        const std::string temporary = writer.getTemporaryPath();
        EXPECT_TRUE(
            PAtomicFileWriter::IsTemporaryName(fs::path(temporary).filename().c_str(), "target"));
        ASSERT_EQ(writer.write("new", 3), 0);
        EXPECT_EQ(contentsOf(target), "old contents that are longer");
        ASSERT_EQ(writer.commit(), 0);
        EXPECT_TRUE(writer.getTemporaryPath().empty());
    }
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(namesIn(folder.path().string()), std::set<std::string>{"target"});

    // Dropped before the move: the target stays and the partial file goes.
    {
        PAtomicFileWriter writer;
        ASSERT_EQ(writer.open(target.c_str()), 0);
        ASSERT_EQ(writer.write("newer", 5), 0);
        ASSERT_EQ(writer.finish(), 0);
    }
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(namesIn(folder.path().string()), std::set<std::string>{"target"});

    PAtomicFileWriter writer;
    EXPECT_EQ(writer.open(folder.file("none/target").c_str()), ENOENT);
    EXPECT_EQ(writer.write("x", 1), EBADF);
}

// Every step can be failed with the error a test chooses; the failure comes
// back as it was given, the target keeps its contents and nothing is left.
TEST(PlinthAtomicFileWriter, InjectedFailuresAtEachStep)
{
    PlinthTest::TempFolder folder;
    const std::string target = folder.file("target");
    const PFileStep steps[] = {PFileStep::CreateFile, PFileStep::WriteFile, PFileStep::SyncFile,
                               PFileStep::CloseFile, PFileStep::MovePath};
    for (const PFileStep step : steps)
    {
        SCOPED_TRACE(static_cast<int>(step));
        put(target, "old");
        FaultPlan plan{step, ENOSPC, {}};
        {
            ScopedFaults faults(plan);
            PAtomicFileWriter writer;
            int result = writer.open(target.c_str());
            if (result == 0)
            {
                result = writer.write("new", 3);
            }
            if (result == 0)
            {
                result = writer.commit();
            }
            EXPECT_EQ(result, ENOSPC);
        }
        EXPECT_EQ(contentsOf(target), "old");
        EXPECT_EQ(namesIn(folder.path().string()), std::set<std::string>{"target"});
    }

    // A folder that cannot be synced does not undo a commit that moved.
    FaultPlan plan{PFileStep::SyncFolder, EIO, {}};
    {
        ScopedFaults faults(plan);
        PAtomicFileWriter writer;
        ASSERT_EQ(writer.open(target.c_str()), 0);
        ASSERT_EQ(writer.write("new", 3), 0);
        EXPECT_EQ(writer.commit(), 0);
    }
    EXPECT_EQ(contentsOf(target), "new");
    const std::vector<PFileStep> expected = {PFileStep::CreateFile, PFileStep::WriteFile,
                                             PFileStep::SyncFile,   PFileStep::CloseFile,
                                             PFileStep::MovePath,   PFileStep::SyncFolder};
    EXPECT_EQ(plan.seen, expected);
}

// A file put in place is its owner's alone unless the usual mode is asked
// for, which follows the umask as any newly created file does. The target's
// old mode goes with its old contents.
TEST(PlinthAtomicFileWriter, ModeIsTheOwnersAloneUnlessTheUsualOneIsAsked)
{
    using Mode = PAtomicFileWriter::PFileMode;
    const struct
    {
        Mode mode;
        mode_t umask;
        mode_t expected;
    } cases[] = {
        // The owner alone, whatever the mask.
        {Mode::OwnerOnly, 022, 0600},
        {Mode::OwnerOnly, 002, 0600},
        {Mode::OwnerOnly, 000, 0600},
        // 0666 less the mask.
        {Mode::Usual, 022, 0644},
        {Mode::Usual, 027, 0640},
        {Mode::Usual, 077, 0600},
        {Mode::Usual, 002, 0664},
        {Mode::Usual, 000, 0666},
    };
    PlinthTest::TempFolder folder;
    const std::string target = folder.file("target");
    const std::string plain = folder.file("plain");
    for (const auto& test : cases)
    {
        char trace[64];
        std::snprintf(trace, sizeof(trace), "%s under umask %03o",
                      test.mode == Mode::Usual ? "usual" : "owner only", unsigned(test.umask));
        SCOPED_TRACE(trace);
        // An old target of another mode.
        put(target, "old");
        ASSERT_EQ(chmod(target.c_str(), 0751), 0);
        mode_t plainMode = 0;
        {
            PlinthTest::ScopedUmask mask(test.umask);
            PAtomicFileWriter writer;
            ASSERT_EQ(writer.open(target.c_str(), test.mode), 0);
            ASSERT_EQ(writer.write("new", 3), 0);
            ASSERT_EQ(writer.commit(), 0);
            std::remove(plain.c_str());
            put(plain, "");
            plainMode = modeOf(plain);
        }
        EXPECT_EQ(contentsOf(target), "new");
        EXPECT_EQ(modeOf(target), test.expected);
        if (test.mode == Mode::Usual)
        {
            EXPECT_EQ(test.expected, plainMode) << "a file created the ordinary way";
        }
    }
}

TEST(PlinthAtomicFileWriter, TemporaryNamesAndFolders)
{
    const struct
    {
        const char* name;
        bool temporary;
    } cases[] = {
        {"map.new-Ab12Cd", true},
        {"map.new-Ab12C", false},
        {"map.new-Ab12Cde", false},
        {"map.new-Ab1.Cd", false},
        {"map.old-Ab12Cd", false},
        {"mapx.new-Ab12Cd", false},
        {"map", false},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(PAtomicFileWriter::IsTemporaryName(test.name, "map"), test.temporary)
            << test.name;
    }
    EXPECT_EQ(PAtomicFileWriter::FolderOf("/a/b/c"), "/a/b");
    EXPECT_EQ(PAtomicFileWriter::FolderOf("/c"), "/");
    EXPECT_EQ(PAtomicFileWriter::FolderOf("c"), ".");
}

}  // namespace
