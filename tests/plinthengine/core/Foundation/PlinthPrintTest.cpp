#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PlinthPrint.h"
#include "support/PrintCapture.h"

namespace
{

TEST(PlinthPrint, FormatsAndPassesTheLevelUnchanged)
{
    PlinthTest::PrintCapture capture;
    for (int level = 0; level <= 4; ++level)
    {
        Plinth::Print(level, "level %d says %s", level, "hello");
    }
    Plinth::PrintString(Plinth::PRINT_INFORMATION, "100% as given");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 6u);
    for (int level = 0; level <= 4; ++level)
    {
        EXPECT_EQ(lines[level].first, level);
        EXPECT_EQ(lines[level].second, "level " + std::to_string(level) + " says hello");
    }
    EXPECT_EQ(lines[5].second, "100% as given");
}

TEST(PlinthPrint, CutsLongTextsToTheBuffer)
{
    PlinthTest::PrintCapture capture;
    const std::string text(20000, 'x');
    Plinth::Print(Plinth::PRINT_INFORMATION, "%s", text.c_str());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.size(), 16383u);
}

class ReplacementSink : public Plinth::PTTYCallback
{
public:
    void output(int, const char* text) override { received += text; }
    std::string received;
};

TEST(PlinthPrint, DestroyingTheCurrentSinkRestoresTheDefault)
{
    Plinth::PTTYCallback* const before = Plinth::GetTTYCallback();
    ASSERT_EQ(before, &Plinth::GetDefaultTTYCallback());
    {
        auto* sink = new ReplacementSink;
        Plinth::GetTTYCallback() = sink;
        Plinth::Print(Plinth::PRINT_INFORMATION, "to the replacement");
        EXPECT_EQ(sink->received, "to the replacement");
        delete sink;
        EXPECT_EQ(Plinth::GetTTYCallback(), &Plinth::GetDefaultTTYCallback());
    }
}

TEST(PlinthPrint, DestroyingASinkThatIsNotCurrentChangesNothing)
{
    PlinthTest::PrintCapture capture;
    {
        ReplacementSink idle;
    }
    EXPECT_EQ(Plinth::GetTTYCallback(), &capture);
    Plinth::Print(Plinth::PRINT_WARNING, "still captured");
    EXPECT_EQ(capture.text(1), "still captured");
}

TEST(PlinthPrint, FatalLevelWithoutADebuggerIsAnOrdinaryPrint)
{
    // No tracer is attached under ctest: level 4 must not raise SIGTRAP.
    testing::internal::CaptureStderr();
    Plinth::Print(Plinth::PRINT_FATAL, "fatal but harmless\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fatal but harmless\n");
}

}  // namespace

// Takes levels 2 and above; counts every text it is handed.
class ErrorsOnlySink : public Plinth::PTTYCallback
{
public:
    void output(int level, const char* text) override
    {
        received += std::to_string(level) + ":" + text + "|";
    }
    bool printsLevel(int level) const override { return level >= 2; }
    std::string received;
};

TEST(PlinthPrint, LevelsTheSinkLeavesOutAreNotFormatted)
{
    ErrorsOnlySink sink;
    Plinth::PTTYCallback* const previous = Plinth::GetTTYCallback();
    Plinth::GetTTYCallback() = &sink;
    // Formatting this argument would read through a pointer that is no text.
    const char* const notText = reinterpret_cast<const char*>(uintptr_t(1));
    Plinth::Print(Plinth::PRINT_TRACE, "trace %s", notText);
    Plinth::Print(Plinth::PRINT_WARNING, "warning %s", notText);
    Plinth::Print(Plinth::PRINT_INFORMATION, "kept %u%%", 100u);
    Plinth::Print(Plinth::PRINT_ERROR, "error %s", "text");
    Plinth::GetTTYCallback() = previous;
    EXPECT_EQ(sink.received, "2:kept 100%|3:error text|");
    EXPECT_TRUE(Plinth::GetDefaultTTYCallback().printsLevel(0));
}
