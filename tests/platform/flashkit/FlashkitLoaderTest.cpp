// The loader's reading of movie files: what the disk opener refuses, and the
// size limit whatever the opener.
#include <Scaleform/GFx/Loader.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FlashkitTestSupport.h"
#include "support/TempFolder.h"

namespace
{

using namespace Scaleform;

constexpr std::int64_t kLimit = GFx::Loader::kMaxMovieFileSize;

// A kit whose loader reads from disk.
class DiskKit : public FlashkitTest::Kit
{
public:
    DiskKit()
    {
        Ptr<GFx::FileOpener> disk = Ptr<GFx::FileOpener>::Adopt(new GFx::FileOpener());
        loader->SetState(GFx::State::State_FileOpener, disk.GetPtr());
    }
    // The one line logged by loading path; empty when it loaded.
    std::string loadError(const std::string& path)
    {
        log->lines.clear();
        Ptr<GFx::MovieDef> def = Ptr<GFx::MovieDef>::Adopt(loader->CreateMovie(path.c_str()));
        if (def)
        {
            return {};
        }
        EXPECT_EQ(log->lines.size(), 1u) << path;
        return log->lines.empty() ? "(nothing logged)" : log->lines[0].text;
    }
};

// A regular file of size bytes beginning with a movie header that declares
// the whole size; the rest is a hole that reads as zeros.
void writeSparseMovie(const std::string& path, std::int64_t size)
{
    std::vector<std::uint8_t> head = FlashkitTest::makeSwf();
    for (int i = 0; i < 4; ++i)
    {
        head[4 + i] = std::uint8_t(std::uint64_t(size) >> (8 * i));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), file), head.size());
    ASSERT_EQ(::ftruncate(::fileno(file), off_t(size)), 0);
    std::fclose(file);
}

TEST(FlashkitLoader, TheDiskOpenerReadsRegularFilesOnly)
{
    PlinthTest::TempFolder folder;
    DiskKit kit;
    const std::string fifo = folder.file("pipe.swf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = folder.file("missing.swf");
    const std::string folderPath = folder.path().string();
    struct Case
    {
        std::string path;
        std::string reason;
    };
    // A pipe with no writer would block an open that waits; /dev/zero would
    // never end.
    const Case cases[] = {
        {folderPath, "it is a folder"},
        {"/dev/zero", "it is not a regular file"},
        {fifo, "it is not a regular file"},
        {missing, std::strerror(ENOENT)},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(kit.loadError(test.path),
                  "Cannot open movie file '" + test.path + "': " + test.reason);
    }

    const std::string good = folder.file("good.swf");
    writeSparseMovie(good, 4096);
    EXPECT_EQ(kit.loadError(good), "");
}

TEST(FlashkitLoader, FilesPastTheSizeLimitAreRefused)
{
    PlinthTest::TempFolder folder;
    DiskKit kit;
    // The size on disk decides before anything is read; a file of the limit
    // exactly still loads.
    const std::string atLimit = folder.file("at-limit.swf");
    writeSparseMovie(atLimit, kLimit);
    EXPECT_EQ(kit.loadError(atLimit), "");
    const std::string past = folder.file("past-limit.swf");
    writeSparseMovie(past, kLimit + 1);
    EXPECT_EQ(kit.loadError(past),
              "Cannot load movie file '" + past + "': it is larger than 268435456 bytes");
}

// A compressed movie whose header comes after emptyBlocks empty stored
// blocks, in a final stored block, as an encoder is free to write it.
std::vector<std::uint8_t> compressedAfterEmptyBlocks(std::size_t emptyBlocks)
{
    const std::vector<std::uint8_t> plain = FlashkitTest::makeSwf();
    const std::vector<std::uint8_t> body(plain.begin() + 8, plain.end());
    std::vector<std::uint8_t> file(plain.begin(), plain.begin() + 8);
    file[0] = 'C';
    file.insert(file.end(), {0x78, 0x01});
    for (std::size_t i = 0; i < emptyBlocks; ++i)
    {
        file.insert(file.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    }
    const auto size = std::uint16_t(body.size());
    file.insert(file.end(), {0x01, std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(~size),
                             std::uint8_t(~size >> 8)});
    file.insert(file.end(), body.begin(), body.end());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : body)
    {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const std::uint32_t check = b << 16 | a;
    file.insert(file.end(), {std::uint8_t(check >> 24), std::uint8_t(check >> 16),
                             std::uint8_t(check >> 8), std::uint8_t(check)});
    return file;
}

// A file that tells its length is read only as far as its header goes.
TEST(FlashkitLoader, OnlyTheHeaderOfAMovieIsRead)
{
    FlashkitTest::SwfLayout plain;
    plain.bodyPadding = 1 << 20;
    FlashkitTest::SwfLayout compressed = plain;
    compressed.compressed = true;
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t mostRead;
    };
    const Case cases[] = {
        {"plain", FlashkitTest::makeSwf(plain), 256},
        {"compressed", FlashkitTest::makeSwf(compressed), 256},
        // The steps grow until the header is in.
        {"header after empty blocks", compressedAfterEmptyBlocks(20000), 200000},
    };
    for (const Case& test : cases)
    {
        FlashkitTest::Kit kit;
        kit.opener->files[test.name] = test.bytes;
        Ptr<GFx::MovieDef> def = Ptr<GFx::MovieDef>::Adopt(kit.loader->CreateMovie(test.name));
        ASSERT_TRUE(def) << test.name;
        EXPECT_EQ(def->GetWidth(), 1920.0f) << test.name;
        EXPECT_LE(kit.opener->bytesServed, test.mostRead) << test.name;
    }
}

// A movie file that neither knows its length nor ends: a good header, then
// zeros.
class EndlessFile : public GFx::File
{
public:
    std::int64_t GetLength() override { return -1; }
    std::int64_t Read(void* buffer, std::int64_t size) override
    {
        std::memset(buffer, 0, std::size_t(size));
        if (read < std::int64_t(m_head.size()))
        {
            const std::size_t count =
                std::min(std::size_t(size), m_head.size() - std::size_t(read));
            std::memcpy(buffer, m_head.data() + read, count);
        }
        read += size;
        return size;
    }
    std::int64_t read = 0;

private:
    const std::vector<std::uint8_t> m_head = FlashkitTest::makeSwf();
};

class EndlessOpener : public GFx::FileOpener
{
public:
    Ptr<GFx::File> OpenFile(const char*, std::string*) override
    {
        file = Ptr<EndlessFile>::Adopt(new EndlessFile());
        return Ptr<GFx::File>(file.GetPtr());
    }
    Ptr<EndlessFile> file;
};

TEST(FlashkitLoader, ReadingStopsOnePastTheLimitWhateverTheFileSays)
{
    FlashkitTest::Kit kit;
    Ptr<EndlessOpener> opener = Ptr<EndlessOpener>::Adopt(new EndlessOpener());
    kit.loader->SetState(GFx::State::State_FileOpener, opener.GetPtr());
    EXPECT_EQ(kit.loader->CreateMovie("endless.swf"), nullptr);
    ASSERT_EQ(kit.log->lines.size(), 1u);
    EXPECT_EQ(kit.log->lines[0].text,
              "Cannot load movie file 'endless.swf': it is larger than 268435456 bytes");
    EXPECT_EQ(opener->file->read, kLimit + 1);
}

}  // namespace
