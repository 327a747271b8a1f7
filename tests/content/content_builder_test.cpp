// The content tools (the content builder, the sample movie files' writer): a
// file they cannot write whole is not left at its name, and the file written
// there before stays as it was; what they write gets a new file's usual mode;
// input they cannot read and arguments that name no folder are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "OS/PlinthFileSystem.h"
#include "PlinthError.h"
#include "content/builder/content_effect_sources.h"
#include "content/builder/content_effects.h"
#include "content/builder/content_font.h"
#include "content/builder/content_sprite_sets.h"
#include "content/movies/movie_file.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedUmask.h"
#include "support/TempFolder.h"

namespace
{

std::vector<char> ReadAll(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The permission bits of a file, 0 when it cannot be seen.
mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A umask and the mode a newly created file gets under it.
struct MaskedMode
{
    mode_t umask;
    mode_t mode;
};
constexpr MaskedMode kMaskedModes[] = {
    {022, 0644},
    {027, 0640},
    {077, 0600},
    {002, 0664},
};

std::string MaskName(mode_t umask)
{
    char name[16];
    std::snprintf(name, sizeof(name), "umask %03o", unsigned(umask));
    return name;
}

class ContentBuilderTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The engine's classes give the clusters their layouts.
        ASSERT_EQ(Plinth::InitializeEngine(), Plinth::PE_NO_ERROR)
            << Plinth::PError::GetLastError();
    }
};

struct Writer
{
    const char* name;
    const char* path;
    std::function<void(const std::filesystem::path& root, const std::string& path)> write;
};

// Every writer of the content tools, each writing one of its files.
const std::vector<Writer>& ContentWriters()
{
    static const std::vector<Writer> writers = {
        {"sprite cluster", "assets/GL/radar/radar.ags.plinth",
         [](const std::filesystem::path& root, const std::string& path)
         {
             content::WriteSpriteCluster(content::RadarSheet(), root, path,
                                         PlinthAssetFile::ByteOrder::LITTLE);
         }},
        {"effect cluster", "assets/GL/shaders/sprite.cgfx.plinth",
         [](const std::filesystem::path& root, const std::string& path)
         {
             content::WriteEffectCluster(content::SpriteEffect(), root, path,
                                         PlinthAssetFile::ByteOrder::LITTLE);
         }},
        {"font", "assets/swf/font.tga",
         [](const std::filesystem::path& root, const std::string& path)
         { content::WriteFontAtlas(content::FontAtlas(), root, path); }},
        {"movie", "assets/swf/title.swf",
         [](const std::filesystem::path& root, const std::string& path)
         {
             std::string error;
             if (!movies::writeMovieFile((root / path).string(), {}, &error))
             {
                 throw std::runtime_error(error);
             }
         }},
    };
    return writers;
}

TEST_F(ContentBuilderTest, AFileThatCannotBeWrittenWholeLeavesTheOldFileInPlace)
{
    for (const Writer& writer : ContentWriters())
    {
        SCOPED_TRACE(writer.name);
        PlinthTest::TempFolder folder;
        const std::filesystem::path file = folder.path() / writer.path;
        writer.write(folder.path(), writer.path);
        const std::vector<char> whole = ReadAll(file);
        ASSERT_GT(whole.size(), 2u);

        {
            // The disk fills half-way through the new file; the message gives
            // the file and the system's reason.
            PlinthTest::FileSizeLimit limit(whole.size() / 2);
            std::string message;
            try
            {
                writer.write(folder.path(), writer.path);
            }
            catch (const std::runtime_error& error)
            {
                message = error.what();
            }
            EXPECT_NE(message.find(file.string() + ": " + Plinth::DescribeFileError(EFBIG)),
                      std::string::npos)
                << message;
        }
        EXPECT_EQ(ReadAll(file), whole);
        EXPECT_EQ(FolderNames(file.parent_path()),
                  std::vector<std::string>{file.filename().string()});

        // Once there is room, the file is written again.
        std::filesystem::remove(file);
        writer.write(folder.path(), writer.path);
        EXPECT_EQ(ReadAll(file), whole);
    }
}

// Content is read by every user of an installed game: each writer's file gets
// the mode any newly created file gets, 0666 less the umask, also over a file
// of the owner's alone that an older build left.
TEST_F(ContentBuilderTest, WrittenFilesGetANewFilesUsualMode)
{
    for (const Writer& writer : ContentWriters())
    {
        for (const MaskedMode& masked : kMaskedModes)
        {
            SCOPED_TRACE(std::string(writer.name) + ", " + MaskName(masked.umask));
            PlinthTest::TempFolder folder;
            const std::filesystem::path file = folder.path() / writer.path;
            for (const char* round : {"new", "over an older file"})
            {
                SCOPED_TRACE(round);
                {
                    PlinthTest::ScopedUmask mask(masked.umask);
                    writer.write(folder.path(), writer.path);
                }
                EXPECT_EQ(ModeOf(file), masked.mode);
                std::filesystem::permissions(
                    file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            }
        }
    }
}

// The tools as the build runs them: every file they write under the folder
// they are given gets the usual mode, so that none of them writes past the
// whole-file write.
TEST_F(ContentBuilderTest, EveryFileTheToolsWriteGetsTheUsualMode)
{
    PlinthTest::TempFolder folder;
    const MaskedMode masked = kMaskedModes[1];
    {
        PlinthTest::ScopedUmask mask(masked.umask);
        for (const char* tool : {OREVAULT_CONTENT_BUILDER, OREVAULT_WRITE_MOVIE_FILES})
        {
            const std::string command =
                std::string("'") + tool + "' '" + folder.path().string() + "' > /dev/null";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        }
    }
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
    {
        if (entry.is_regular_file())
        {
            ++files;
            EXPECT_EQ(ModeOf(entry.path()), masked.mode) << entry.path();
        }
    }
    EXPECT_GT(files, 0);
}

// The builder's own input, the effects' Cg programs: one it cannot read
// whole is refused, not written into a cluster as a program without text.
TEST_F(ContentBuilderTest, AnEffectSourceThatCannotBeReadIsRefused)
{
    EXPECT_FALSE(content::ReadEffectSource("sprite_vertex.cg").empty());
    // A folder opens for reading but gives no bytes; a missing file does not open.
    for (const char* name : {".", "missing.cg"})
    {
        SCOPED_TRACE(name);
        EXPECT_THROW(content::ReadEffectSource(name), std::runtime_error);
    }
}

// The tools take one argument, the folder to write under; anything else is
// refused with their usage, writing nothing. An empty folder would put the
// files in the folder the tool runs in, or under the root folder.
TEST_F(ContentBuilderTest, TheToolsRefuseAMissingOrEmptyFolder)
{
    PlinthTest::TempFolder folder;
    for (const char* tool : {OREVAULT_CONTENT_BUILDER, OREVAULT_WRITE_MOVIE_FILES})
    {
        for (const char* arguments : {"", "''", "a b"})
        {
            SCOPED_TRACE(std::string(tool) + " " + arguments);
            const std::string command = "cd '" + folder.path().string() + "' && '" + tool + "' " +
                                        arguments + " > /dev/null 2>&1";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 2);
            EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        }
    }
}

}  // namespace
