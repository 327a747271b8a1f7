/*
 * Tests printing. Print formats with printf rules, and PrintString passes its text unchanged; both
 * hand text to the current PTTYCallback sink with the level as given. It covers replacing the sink
 * through GetTTYCallback's reference and restoring the default when the current sink is destroyed.
 * PPrintBatch holds trace and information text written by the default sink until the outermost
 * batch ends, lets warnings and anything above flush it, keeps the order across threads and spills
 * out when full. StderrFile points descriptor 2 at an unnamed temporary file so the tests can read
 * what the default sink wrote.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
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
        // Levels 0 to 4 each produce one line, tagged with that level.
        Plinth::Print(level, "level %d says %s", level, "hello");
    }
    // PrintString does no formatting, so a lone % stays as written.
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
    // Of 20000 characters, 16383 are kept.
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
        // GetTTYCallback returns a reference, so assigning to it replaces the sink.
        Plinth::GetTTYCallback() = sink;
        Plinth::Print(Plinth::PRINT_INFORMATION, "to the replacement");
        EXPECT_EQ(sink->received, "to the replacement");
        // Destroying the current sink puts the default sink back.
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
    // A sink that was never current leaves the capture installed.
    EXPECT_EQ(Plinth::GetTTYCallback(), &capture);
    Plinth::Print(Plinth::PRINT_WARNING, "still captured");
    EXPECT_EQ(capture.text(1), "still captured");
}

TEST(PlinthPrint, FatalLevelWithoutADebuggerIsAnOrdinaryPrint)
{
    // No tracer is attached under ctest: level 4 must not raise SIGTRAP.
    testing::internal::CaptureStderr();
    // With no debugger attached, level 4 writes to stderr like any other level.
    Plinth::Print(Plinth::PRINT_FATAL, "fatal but harmless\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fatal but harmless\n");
}

// Points stderr at a temporary file while it lives; text() is what has been
// written to it so far.
class StderrFile
{
public:
    StderrFile()
    {
        // Flushes first, so text already buffered goes to the old stderr and not into the file.
        std::fflush(stderr);
        char path[] = "/tmp/plinth_print_testXXXXXX";
        // The file is unlinked at once but stays open. dup keeps the old stderr so the destructor
        // can put it back with dup2.
        m_file = ::mkstemp(path);
        ::unlink(path);
        m_saved = ::dup(2);
        ::dup2(m_file, 2);
    }
    ~StderrFile()
    {
        // Flushes into the file before stderr is pointed back.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        ::close(m_file);
    }
    StderrFile(const StderrFile&) = delete;
    StderrFile& operator=(const StderrFile&) = delete;

    std::string text() const
    {
        std::string written;
        char chunk[4096];
        off_t offset = 0;
        // pread reads from offset 0 without moving the file position that stderr's writes share,
        // so later output keeps appending.
        for (ssize_t got; (got = ::pread(m_file, chunk, sizeof(chunk), offset)) > 0; offset += got)
        {
            written.append(chunk, static_cast<size_t>(got));
        }
        return written;
    }

private:
    int m_file = -1;
    int m_saved = -1;
};

TEST(PPrintBatch, HoldsTraceAndInformationUntilTheLastBatchEnds)
{
    // Batching applies to the default sink only; LeavesOtherSinksAlone shows that a capture gets
    // its text at once.
    ASSERT_EQ(Plinth::GetTTYCallback(), &Plinth::GetDefaultTTYCallback());
    StderrFile file;
    {
        const Plinth::PPrintBatch outer;
        Plinth::Print(Plinth::PRINT_INFORMATION, "a %d\n", 1);
        Plinth::Print(Plinth::PRINT_TRACE, "b\n");
        {
            const Plinth::PPrintBatch inner;
            Plinth::PrintString(Plinth::PRINT_INFORMATION, "c 100%\n");
        }
        // The inner batch ending releases nothing while the outer one lives.
        EXPECT_EQ(file.text(), "");
    }
    EXPECT_EQ(file.text(), "a 1\nb\nc 100%\n");
    // With no batch open, text is written at once.
    Plinth::Print(Plinth::PRINT_INFORMATION, "d\n");
    EXPECT_EQ(file.text(), "a 1\nb\nc 100%\nd\n");
}

TEST(PPrintBatch, AWarningOrAnErrorWritesOutWhatIsHeldThenItself)
{
    StderrFile file;
    {
        const Plinth::PPrintBatch batch;
        Plinth::Print(Plinth::PRINT_INFORMATION, "1\n");
        Plinth::Print(Plinth::PRINT_WARNING, "2\n");
        // The warning writes out the held "1", then itself.
        EXPECT_EQ(file.text(), "1\n2\n");
        Plinth::Print(Plinth::PRINT_INFORMATION, "3\n");
        // After the flush, information text is held again.
        EXPECT_EQ(file.text(), "1\n2\n");
        Plinth::Print(Plinth::PRINT_ERROR, "4\n");
        EXPECT_EQ(file.text(), "1\n2\n3\n4\n");
        Plinth::Print(Plinth::PRINT_FATAL, "5\n");
        EXPECT_EQ(file.text(), "1\n2\n3\n4\n5\n");
    }
    EXPECT_EQ(file.text(), "1\n2\n3\n4\n5\n");
}

TEST(PPrintBatch, KeepsTheOrderOfTextsFromOtherThreads)
{
    StderrFile file;
    {
        const Plinth::PPrintBatch batch;
        Plinth::Print(Plinth::PRINT_INFORMATION, "main 1\n");
        auto worker = std::async(std::launch::async,
                                 [] { Plinth::Print(Plinth::PRINT_INFORMATION, "worker\n"); });
        // The worker finishes inside the batch, so its line is held between the main thread's two
        // lines.
        ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        Plinth::Print(Plinth::PRINT_INFORMATION, "main 2\n");
        EXPECT_EQ(file.text(), "");
    }
    EXPECT_EQ(file.text(), "main 1\nworker\nmain 2\n");
}

TEST(PPrintBatch, MoreThanItHoldsGoesOutInOrderAndWhole)
{
    StderrFile file;
    std::string expected;
    {
        const Plinth::PPrintBatch batch;
        for (int line = 0; line < 2000; ++line)
        {
            Plinth::Print(Plinth::PRINT_INFORMATION, "line %04d of many, held in turn\n", line);
            // Builds the same zero-padded number that %04d prints.
            expected += "line " + std::string(4 - std::to_string(line).size(), '0') +
                        std::to_string(line) + " of many, held in turn\n";
        }
        // A text longer than the whole hold.
        const std::string longText(40000, 'y');
        Plinth::PrintString(Plinth::PRINT_INFORMATION, longText.c_str());
        expected += longText;
        Plinth::Print(Plinth::PRINT_INFORMATION, "last\n");
        expected += "last\n";
        // What outgrew the hold is out already.
        EXPECT_FALSE(file.text().empty());
        // Whatever has already been written is a prefix of the expected text.
        EXPECT_EQ(expected.compare(0, file.text().size(), file.text()), 0);
    }
    EXPECT_EQ(file.text(), expected);
}

TEST(PPrintBatch, LeavesOtherSinksAlone)
{
    PlinthTest::PrintCapture capture;
    const Plinth::PPrintBatch batch;
    Plinth::Print(Plinth::PRINT_INFORMATION, "at once");
    // The capture receives the text at level 2 right away, with the batch still open.
    EXPECT_EQ(capture.text(2), "at once");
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
    // Print asks printsLevel first, so for levels left out the arguments are never formatted.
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
    // Only levels 2 and 3 arrive; warning is level 1, and trace is also left out.
    EXPECT_EQ(sink.received, "2:kept 100%|3:error text|");
    // The default sink takes level 0 as well.
    EXPECT_TRUE(Plinth::GetDefaultTTYCallback().printsLevel(0));
}
