// The module and the kit-facing pieces that need no GL: log lines, the
// allocator, the kit system, the render-thread queue and the URL builder.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "PlinthMemory.h"
#include "scaleform/PlinthGFxPlayerLog.h"
#include "scaleform/PlinthScaleformAllocator.h"
#include "scaleform/PlinthScaleformMovieSharedComponents.h"
#include "scaleform/PlinthUtilityScaleform.h"
#include "support/PrintCapture.h"

namespace
{

using Plinth::PScaleform::PGFxPlayerLog;
using Plinth::PScaleform::PScaleformAllocator;

// One row of the log table: the message id, the text handed in, and the exact line expected on the
// information channel.
struct LogCase
{
    Scaleform::LogMessageId id;
    const char* message;
    const char* printed;  // null: dropped
};

// clang-format off
const LogCase kLogCases[] = {
    // The movie's trace passes unchanged, with no break added.
    {Scaleform::LogChannel_Script, "trace\n", "Scaleform: Script trace\n"},
    {Scaleform::LogChannel_Script, "no break", "Scaleform: Script no break"},
    // Script messages with a severity are dropped.
    {Scaleform::LogChannel_Script | Scaleform::LogMessageType_Warning, "w", nullptr},
    {Scaleform::LogChannel_Script | Scaleform::LogMessageType_Error, "e", nullptr},
    // Every other message gets its break.
    {Scaleform::LogChannel_Render | Scaleform::LogMessageType_Error, "bad", "Scaleform: Render Error: bad\n"},
    {Scaleform::LogChannel_Parse | Scaleform::LogMessageType_Warning, "odd", "Scaleform: Parse Warning: odd\n"},
    {Scaleform::LogChannel_General | Scaleform::LogMessageType_Assert, "a", "Scaleform: General Assert: a\n"},
    {Scaleform::LogChannel_Performance, "p", "Scaleform: Performance p\n"},
    {Scaleform::LogChannel_Memory | Scaleform::LogMessageType_Message, "m", "Scaleform: Memory m\n"},
    // Unknown channel and severity give no words.
    {0x9000 | 0x50000, "x", "Scaleform: x\n"},
};
// clang-format on

TEST(PGFxPlayerLogTest, LinesCarryChannelAndSeverityAndScriptWarningsAreDropped)
{
    // Each row gets its own capture and log, so one row's output cannot show up under another.
    for (const LogCase& row : kLogCases)
    {
        PlinthTest::PrintCapture capture;
        PGFxPlayerLog log;
        log.LogMessage(row.id, "%s", row.message);
        if (row.printed == nullptr)
        {
            // all() covers every channel, so a dropped message must print nothing anywhere, not
            // just on the information channel.
            EXPECT_EQ(capture.all(), "") << std::hex << row.id;
        }
        else
        {
            EXPECT_EQ(capture.text(Plinth::PRINT_INFORMATION), row.printed) << std::hex << row.id;
        }
    }
}

// Calls FormatMessage directly with a va_list, into a buffer of exactly kBufferSize bytes; the
// buffer is static, so each call overwrites the last result, and a message FormatMessage does not
// keep comes back as "(dropped)".
std::string formatted(Scaleform::LogMessageId id, const char* format, ...)
{
    static char buffer[PGFxPlayerLog::kBufferSize];
    va_list args;
    va_start(args, format);
    const bool kept = PGFxPlayerLog::FormatMessage(buffer, id, format, args);
    va_end(args);
    return kept ? std::string(buffer) : std::string("(dropped)");
}

TEST(PGFxPlayerLogTest, ALongMessageIsCutAndItsBreakStillFits)
{
    // Twice the buffer size is sure to overflow it, so the line must be cut.
    const std::string longText(PGFxPlayerLog::kBufferSize * 2, 'x');
    const std::string line = formatted(Scaleform::LogChannel_Action, "%s", longText.c_str());
    // The line fills the buffer less its terminating zero, and its last character is still the
    // break, so the cut is made before the break.
    ASSERT_EQ(line.size(), PGFxPlayerLog::kBufferSize - 1);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.rfind("Scaleform: Action xxx", 0), 0u);

    const std::string script = formatted(Scaleform::LogChannel_Script, "%s", longText.c_str());
    EXPECT_EQ(script.size(), PGFxPlayerLog::kBufferSize - 1);
    // Script messages get no break added, so a cut script line simply ends in the text's own last
    // character.
    EXPECT_EQ(script.back(), 'x');
}

TEST(PScaleformAllocatorTest, ReallocationCopiesTheSmallerSizeAndFreesTheOldBlock)
{
    PScaleformAllocator& allocator = PScaleformAllocator::GetInstance();
    // 64 bytes at 32-byte alignment; the check after proves the alignment was honoured.
    auto* block = static_cast<unsigned char*>(allocator.Alloc(64, 32));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    for (int i = 0; i < 64; ++i)
    {
        block[i] = static_cast<unsigned char>(i);
    }
    // Growing from 64 to 128 bytes must carry all 64 old bytes over; the old block is passed with
    // its size so the allocator knows how much to copy.
    auto* grown = static_cast<unsigned char*>(allocator.Realloc(block, 64, 128, 16));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(grown[i], i);
    }
    // Shrinking to 8 bytes copies only 8, so byte 7, holding 7, is the last one carried over.
    auto* shrunk = static_cast<unsigned char*>(allocator.Realloc(grown, 128, 8, 16));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[7], 7);
    // Without an old block it is a plain allocation.
    void* fresh = allocator.Realloc(nullptr, 0, 24, 16);
    ASSERT_NE(fresh, nullptr);
    // Free is given the same size and alignment the block was allocated with, and reports true for
    // each of the two blocks.
    EXPECT_TRUE(allocator.Free(fresh, 24, 16));
    EXPECT_TRUE(allocator.Free(shrunk, 8, 16));
}

}  // namespace

namespace
{

// Once terminate has run, the kit's system is no longer initialized and the module gives out no
// system.
TEST(PUtilityScaleformTest, TheModuleStartsAndEndsTheKitsMemorySystem)
{
    Plinth::PScaleform::PUtilityScaleform module;
    EXPECT_STREQ(module.getName(), "Scaleform");
    EXPECT_EQ(module.getPriority(), 255);
    ASSERT_EQ(module.initialize(), Plinth::PE_NO_ERROR);
    EXPECT_TRUE(Scaleform::System::IsInitialized());
    void* block = Scaleform::Memory::Alloc(100);
    EXPECT_NE(block, nullptr);
    Scaleform::Memory::Free(block);
    EXPECT_EQ(module.terminate(), Plinth::PE_NO_ERROR);
    EXPECT_FALSE(Scaleform::System::IsInitialized());
    EXPECT_EQ(module.getSystem(), nullptr);
}

// Counts how often the queue executes it.
class CountingCommand : public Scaleform::Render::ThreadCommand
{
public:
    void Execute() override { ++runs; }
    int runs = 0;
};

// The queue runs a pushed command during the push itself, so the count is already 1 when
// PushThreadCommand returns.
TEST(PRenderThreadSyncTest, PushedCommandsRunAtOnceAndNoInterfacesAreReported)
{
    Plinth::PScaleform::PRenderThreadSync queue;
    CountingCommand command;
    queue.PushThreadCommand(&command);
    EXPECT_EQ(command.runs, 1);
    Scaleform::Render::ThreadCommandQueue::Interfaces interfaces;
    // pHAL is set to something other than null first, so a null afterwards shows that
    // GetRenderInterfaces wrote it.
    interfaces.pHAL = &command;
    queue.GetRenderInterfaces(&interfaces);
    EXPECT_EQ(interfaces.pHAL, nullptr);
    EXPECT_EQ(interfaces.RenderThreadId, nullptr);
}

TEST(PUrlBuilderPlatformTest, RelativeNamesAreTakenBesideTheAskingMovie)
{
    Plinth::PScaleform::PUrlBuilderPlatform builder;
    std::string path;
    // A bare name is resolved in the folder of the movie that asks: image.png beside
    // assets/swf/game.swf becomes assets/swf/image.png.
    builder.BuildURL(&path, {"image.png", "assets/swf/game.swf"});
    EXPECT_EQ(path, "assets/swf/image.png");
    // With no asking movie the name is kept exactly as given.
    builder.BuildURL(&path, {"assets/swf/title.swf", ""});
    EXPECT_EQ(path, "assets/swf/title.swf");
}

}  // namespace
