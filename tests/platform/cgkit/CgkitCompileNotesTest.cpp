// The compile processes' notes on their way to the game's standard error:
// the lines they are cut into, marked and dropped, from the bytes alone; and
// the passing itself between pipes the test holds, with a noisy writer, a
// slow reader and the game's own lines on the same output.
#include "platform/cgkit/CgkitCompileNotes.h"
#include "support/TimeLimit.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Cgkit::kNotesMark;

// A line's bytes in one note, between its mark and its newline.
constexpr std::size_t kLineBytes = Cgkit::kNoteBytes - kNotesMark.size() - 1;

std::string Note(const std::string& line)
{
    return std::string(kNotesMark) + line + "\n";
}

std::string Dropped(std::size_t lines)
{
    return Note(std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                " dropped while the output was slow");
}

// What the notes thread does to them, in turn: bytes read from the pipe,
// notes written whole or a part of one, the pipe's end.
struct Step
{
    enum Kind
    {
        Take,
        Write,
        WritePart,
        End,
    } kind;
    std::string bytes;      // Take
    std::size_t count = 0;  // Write: notes; WritePart: bytes
};

Step Take(std::string bytes)
{
    return {Step::Take, std::move(bytes)};
}
Step Write(std::size_t notes)
{
    return {Step::Write, {}, notes};
}
Step WritePart(std::size_t bytes)
{
    return {Step::WritePart, {}, bytes};
}
Step End()
{
    return {Step::End, {}};
}

struct NotesCase
{
    const char* what;
    std::size_t heldBytes;
    std::vector<Step> steps;
    // Every write in turn, the steps' and then those of the notes left.
    std::vector<std::string> written;
};

// The bound that the drop cases hold: three notes of one character.
const std::size_t kThreeShortNotes = 3 * Note("1").size();

TEST(CgkitCompileNotes, AreWholeMarkedLinesCutAtTheBoundAndCountedWhenDropped)
{
    const std::string full(kLineBytes, 'x');
    const NotesCase cases[] = {
        // Cut at newlines only, wherever the reads end.
        {"lines in one read",
         Cgkit::kHeldNoteBytes,
         {Take("one\ntwo\n")},
         {Note("one"), Note("two")}},
        {"a line cut across reads",
         Cgkit::kHeldNoteBytes,
         {Take("o"), Take("n"), Take("e\ntw"), Take("o\n")},
         {Note("one"), Note("two")}},
        {"empty lines", Cgkit::kHeldNoteBytes, {Take("\n\n")}, {Note(""), Note("")}},
        {"an unfinished line waits for its newline",
         Cgkit::kHeldNoteBytes,
         {Take("one\ntwo")},
         {Note("one")}},
        {"an unfinished line at the pipe's end",
         Cgkit::kHeldNoteBytes,
         {Take("one\ntwo"), End()},
         {Note("one"), Note("two")}},
        // The bound: a note is one write of at most PIPE_BUF bytes.
        {"a line past the bound",
         Cgkit::kHeldNoteBytes,
         {Take(full + "yz\n")},
         {Note(full), Note("yz")}},
        {"a line of the bound keeps its newline",
         Cgkit::kHeldNoteBytes,
         {Take(full + "\n"), Take("next\n")},
         {Note(full), Note("next")}},
        {"a line of the bound, its newline in the next read",
         Cgkit::kHeldNoteBytes,
         {Take(full), Take("\nnext\n")},
         {Note(full), Note("next")}},
        {"a line of twice the bound, unfinished at the end",
         Cgkit::kHeldNoteBytes,
         {Take(full), Take(full), End()},
         {Note(full), Note(full)}},
        {"a short write leaves the rest next",
         Cgkit::kHeldNoteBytes,
         {Take("one\ntwo\n"), WritePart(5)},
         {"cgkit", "_compiler: one\n", Note("two")}},
        // Dropped past the bound held, and counted where they were.
        {"lines past the bound",
         kThreeShortNotes,
         {Take("1\n2\n3\n4\n5\n")},
         {Note("1"), Note("2"), Note("3"), Dropped(2)}},
        {"one line past the bound",
         kThreeShortNotes,
         {Take("1\n2\n3\n4\n")},
         {Note("1"), Note("2"), Note("3"), Dropped(1)}},
        {"the count before the next line held",
         kThreeShortNotes,
         {Take("1\n2\n3\n4\n5\n"), Write(1), Take("6\n7\n8\n")},
         {Note("1"), Note("2"), Note("3"), Dropped(2), Note("6"), Dropped(2)}},
        {"a count for each spell of drops",
         kThreeShortNotes,
         {Take("1\n2\n3\n4\n"), Write(4), Take("5\n6\n7\n8\n9\n")},
         {Note("1"), Note("2"), Note("3"), Dropped(1), Note("5"), Note("6"), Note("7"),
          Dropped(2)}},
        {"a line past the bound dropped whole",
         kThreeShortNotes,
         {Take("1\n" + full + "\n2\n")},
         {Note("1"), Dropped(1), Note("2")}},
        {"a line past the bound with none held",
         Note("1").size(),
         {Take(full + "\n")},
         {Dropped(1)}},
    };
    for (const NotesCase& row : cases)
    {
        SCOPED_TRACE(row.what);
        Cgkit::CompileNotes notes(row.heldBytes);
        std::vector<std::string> written;
        auto write = [&](std::size_t bytes)
        {
            const std::string_view next = notes.next();
            EXPECT_LE(next.size(), Cgkit::kNoteBytes);
            written.emplace_back(next.substr(0, bytes));
            notes.wrote(std::min(bytes, next.size()));
        };
        for (const Step& step : row.steps)
        {
            if (step.kind == Step::Take)
                notes.take(step.bytes);
            else if (step.kind == Step::End)
                notes.end();
            else if (step.kind == Step::WritePart)
                write(step.count);
            for (std::size_t note = 0; step.kind == Step::Write && note < step.count; ++note)
                write(Cgkit::kNoteBytes);
        }
        while (!notes.empty())
            write(Cgkit::kNoteBytes);
        EXPECT_EQ(written, row.written);
    }
}

constexpr std::string_view kGameLine = "the game's line ";

// A compile process writes as fast as its end of the pipe takes it, the
// game writes its own lines on the output meanwhile (each once the last came
// through), and the output's reader falls behind by a MiB before it reads at
// all and then reads 4 KiB every 2 ms. The process is not held, each game
// line arrives whole behind at most kNotesAheadBytes of notes (half the
// output pipe, where that is smaller), and every line of the process's is
// passed or counted as dropped.
TEST(CgkitCompileNotesPassing, TheGamesLinesPassWholeAndAheadOfANoisyProcessWithASlowReader)
{
    constexpr int kGameLines = 24;
    constexpr std::uint64_t kBehind = 1 << 20;
    const std::string noisyLine = std::string(99, '.') + "\n";
    // clang-format off
    const std::pair<const char*, int> outputPipes[] = {
        {"an output pipe of the usual 64 KiB", 0},
        {"an output pipe of one page",         4096},
    };
    // clang-format on
    for (const auto& [what, pipeSize] : outputPipes)
    {
        SCOPED_TRACE(what);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                int notes[2];
                int output[2];
                ASSERT_EQ(pipe2(notes, O_CLOEXEC), 0);
                ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
                if (pipeSize > 0)
                {
                    ASSERT_EQ(fcntl(output[1], F_SETPIPE_SZ, pipeSize), pipeSize);
                }
                const std::int64_t mostAhead = std::min<std::int64_t>(
                    Cgkit::kNotesAheadBytes, fcntl(output[1], F_GETPIPE_SZ) / 2);
                fcntl(notes[1], F_SETFL, O_NONBLOCK);
                std::thread passing([&] { Cgkit::PassCompileNotes(notes[0], output[1]); });

                // The reader starts once the process has written a MiB, or once
                // its writes have been refused for 2 s (the notes hold it).
                std::atomic<bool> quiet = false;
                std::atomic<bool> held = false;
                std::atomic<std::uint64_t> noisyBytes = 0;
                std::thread noisy(
                    [&]
                    {
                        Clock::time_point refusedSince = Clock::now();
                        while (!quiet)
                        {
                            if (write(notes[1], noisyLine.data(), noisyLine.size()) > 0)
                            {
                                noisyBytes += noisyLine.size();
                                refusedSince = Clock::now();
                                continue;
                            }
                            pollfd room = {notes[1], POLLOUT, 0};
                            poll(&room, 1, 10);
                            if (Clock::now() - refusedSince > std::chrono::seconds(2))
                                held = true;
                        }
                        close(notes[1]);
                    });
                auto waitUntilBehind = [&]
                {
                    while (noisyBytes < kBehind && !held)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                };

                // What the reader has taken from the output, counted with
                // each read under the lock.
                std::mutex reading;
                std::uint64_t readBytes = 0;
                std::atomic<int> linesSeen = 0;
                std::vector<std::uint64_t> readWhenWritten(kGameLines);
                std::thread game(
                    [&]
                    {
                        waitUntilBehind();
                        for (int index = 0; index < kGameLines; ++index)
                        {
                            const std::string line =
                                std::string(kGameLine) + std::to_string(index) + "\n";
                            ASSERT_EQ(write(output[1], line.data(), line.size()),
                                      ssize_t(line.size()));
                            {
                                const std::lock_guard<std::mutex> lock(reading);
                                readWhenWritten[std::size_t(index)] = readBytes;
                            }
                            while (linesSeen <= index)
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                    });

                // The slow reader, and once the game's lines are through, a fast
                // one until the passing ends at the process's end.
                std::thread closing;
                std::string stream;
                std::vector<std::size_t> gameLineAt;
                std::size_t scanned = 0;
                char chunk[4096];
                waitUntilBehind();
                const bool startedBehind = noisyBytes >= kBehind;
                for (;;)
                {
                    ssize_t count;
                    {
                        const std::lock_guard<std::mutex> lock(reading);
                        count = read(output[0], chunk, sizeof(chunk));
                        readBytes += std::uint64_t(std::max<ssize_t>(count, 0));
                    }
                    ASSERT_GE(count, 0);
                    if (count == 0)
                        break;
                    stream.append(chunk, std::size_t(count));
                    for (std::size_t end; (end = stream.find('\n', scanned)) != std::string::npos;
                         scanned = end + 1)
                    {
                        if (stream.compare(scanned, kGameLine.size(), kGameLine) == 0)
                        {
                            gameLineAt.push_back(scanned);
                            ++linesSeen;
                        }
                    }
                    if (linesSeen < kGameLines)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    else if (!closing.joinable())
                    {
                        quiet = true;
                        closing = std::thread(
                            [&]
                            {
                                noisy.join();
                                game.join();
                                passing.join();
                                close(output[1]);
                            });
                    }
                }
                closing.join();
                close(notes[0]);
                close(output[0]);

                EXPECT_TRUE(startedBehind) << "the notes held the compile process";
                // Not held up: what came through ahead of each game line after
                // its write returned, which is never more than was unread in the
                // output when it was written.
                ASSERT_EQ(gameLineAt.size(), std::size_t(kGameLines));
                for (int index = 0; index < kGameLines; ++index)
                {
                    const std::int64_t ahead = std::int64_t(gameLineAt[std::size_t(index)]) -
                                               std::int64_t(readWhenWritten[std::size_t(index)]);
                    EXPECT_LE(ahead, mostAhead) << "game line " << index;
                }
                // Whole lines, each the game's or a marked note; every line of
                // the process's passed or counted.
                ASSERT_FALSE(stream.empty());
                EXPECT_EQ(stream.back(), '\n');
                std::uint64_t passed = 0;
                std::uint64_t dropped = 0;
                int gameLines = 0;
                const std::string passedNote = Note(noisyLine.substr(0, noisyLine.size() - 1));
                for (std::size_t start = 0, end;
                     (end = stream.find('\n', start)) != std::string::npos; start = end + 1)
                {
                    const std::string line = stream.substr(start, end + 1 - start);
                    if (line == std::string(kGameLine) + std::to_string(gameLines) + "\n")
                        ++gameLines;
                    else if (line == passedNote)
                        ++passed;
                    else
                    {
                        const std::size_t count =
                            std::strtoull(line.c_str() + kNotesMark.size(), nullptr, 10);
                        ASSERT_EQ(line, Dropped(count)) << "at byte " << start;
                        dropped += count;
                    }
                }
                EXPECT_EQ(gameLines, kGameLines);
                EXPECT_GT(dropped, 0u);
                EXPECT_EQ(passed + dropped, noisyBytes / noisyLine.size());
            },
            std::chrono::seconds(120));
    }
}

// Whatever the output, the passing reads the notes to the input's end and
// returns: a reader gone loses them (with SIGPIPE blocked, the test's process
// lives), and a closed output takes none.
TEST(CgkitCompileNotesPassing, EndsWithItsInputWhateverTheOutput)
{
    enum class Output
    {
        ReaderGone,
        Closed,
        DevNull,
    };
    const std::pair<const char*, Output> cases[] = {
        {"a pipe whose reader went away", Output::ReaderGone},
        {"closed when the pipe was made", Output::Closed},
        {"/dev/null", Output::DevNull},
    };
    for (const auto& [what, kind] : cases)
    {
        SCOPED_TRACE(what);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                int notes[2];
                ASSERT_EQ(pipe2(notes, O_CLOEXEC), 0);
                int output = -1;
                if (kind == Output::ReaderGone)
                {
                    int ends[2];
                    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
                    close(ends[0]);
                    output = ends[1];
                }
                else if (kind == Output::DevNull)
                    output = open("/dev/null", O_WRONLY | O_CLOEXEC);
                std::thread passing([&] { Cgkit::PassCompileNotes(notes[0], output); });
                const std::string lines = std::string(8 * Cgkit::kNoteBytes, '.') + "\nlast";
                EXPECT_EQ(write(notes[1], lines.data(), lines.size()), ssize_t(lines.size()));
                close(notes[1]);
                passing.join();
                close(notes[0]);
                close(output);
            },
            std::chrono::seconds(60));
    }
}

}  // namespace
