// Fixtures for the Flash kit's tests: a counting allocator for the kit's
// memory system, a log that keeps its messages, files served from memory,
// SWF bytes built to order and a kit set up to load movies from them.
#pragma once

#include <Scaleform/GFx/Loader.h>
#include <Scaleform/GFx/MovieProgram.h>
#include <Scaleform/Kernel.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace FlashkitTest
{

// Blocks from the C heap; counts the blocks out and refuses while failNext
// is set.
class CountingAllocator : public Scaleform::SysAlloc
{
public:
    void* Alloc(std::size_t size, std::size_t alignment) override;
    bool Free(void* block, std::size_t size, std::size_t alignment) override;
    void* Realloc(void* oldBlock, std::size_t oldSize, std::size_t newSize,
                  std::size_t alignment) override;

    int blocksOut = 0;
    int failCount = 0;  // this many of the next allocations fail
};

struct LogLine
{
    Scaleform::LogMessageId id;
    std::string text;
};

class CapturingLog : public Scaleform::Log
{
public:
    void LogMessageVarg(Scaleform::LogMessageId id, const char* format, va_list args) override;
    std::vector<LogLine> lines;
};

class MemoryFileOpener : public Scaleform::GFx::FileOpener
{
public:
    Scaleform::Ptr<Scaleform::GFx::File> OpenFile(const char* url, std::string* error) override;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::int64_t bytesServed = 0;  // read from all files so far
};

struct SwfLayout
{
    std::int32_t xMin = 0;
    std::int32_t xMax = 1920 * 20;  // twips
    std::int32_t yMin = 0;
    std::int32_t yMax = 1080 * 20;
    std::uint16_t rate = 60 << 8;  // 8.8 fixed point
    std::uint16_t frameCount = 1;
    std::uint8_t version = 8;
    bool compressed = false;
    std::size_t bodyPadding = 16;  // bytes after the header
};

// A movie file: the header of layout, its declared length the file's length.
std::vector<std::uint8_t> makeSwf(const SwfLayout& layout = {});

// The kit running on a CountingAllocator with a loader over memory files,
// ActionScript 2 support and a capturing log. Movies are served from
// opener->files.
class Kit
{
public:
    Kit();
    ~Kit();

    // Loads url (adding a default movie file when none is there) and makes
    // an instance; the caller owns the reference.
    Scaleform::GFx::Movie* load(const std::string& url);

    CountingAllocator allocator;
    Scaleform::System* system = nullptr;
    Scaleform::Ptr<MemoryFileOpener> opener;
    Scaleform::Ptr<CapturingLog> log;
    Scaleform::GFx::Loader* loader = nullptr;
};

}  // namespace FlashkitTest
