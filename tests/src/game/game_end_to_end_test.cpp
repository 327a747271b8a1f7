// The whole game, headless: the game binary runs in the build folder (beside
// the sample content) under SDL's offscreen and dummy drivers with an
// application script that goes from the title to a new world, drives it with
// a replayed input log, saves, returns to the title, continues the saved world
// and quits from the title. The run's printed steps must come in order, its
// pictures must match the golden ones, and the run must end cleanly with the
// saved world equal to the one generated. The calendar clock is held still,
// so that the new world's seed is known.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "content/builder/content_effects.h"
#include "framework/PlinthFrameworkThreadBudget.h"
#include "rendering/platform/GL/PlinthDriverThreadsGL.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/world/world_generator.h"
#include "src/world/world_tile_map.h"
#include "support/GoldenImage.h"
#include "support/LimitedCopy.h"
#include "support/ScopedUmask.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "tests/platform/cgkit/CgkitCompileProcesses.h"
#include "tests/platform/cgkit/CgkitDoublingFunctions.h"
#include "tests/src/game/game_end_to_end_fixed_clock.h"

namespace
{

namespace fs = std::filesystem;

constexpr const char* kBuildFolder = OREVAULT_BUILD_FOLDER;
constexpr const char kEscape[] = "\x1b";

// The game built in the build folder.
std::string gameProgram()
{
    return (fs::path(kBuildFolder) / "orevault").string();
}

struct GameRun
{
    int status = -1;  // the exit code, or -1 when the game did not exit by itself
    std::string output;
};

// A screenshot (24-bit BMP, rows bottom up) as RGB bytes, top row first;
// empty when the file is not such a bitmap.
struct Screenshot
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* pixel(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};
Screenshot readScreenshot(const fs::path& bitmap)
{
    std::ifstream file(bitmap, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    Screenshot shot;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
    {
        return shot;
    }
    const auto word = [&](size_t at)
    {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    const uint32_t offset = word(10);
    const uint32_t width = word(18);
    const uint32_t height = word(22);
    const size_t rowBytes = (size_t(width) * 3 + 3) / 4 * 4;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        bytes.size() < offset + rowBytes * height)
    {
        return shot;
    }
    shot.width = width;
    shot.height = height;
    shot.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = &bytes[offset + rowBytes * (height - 1 - y)];
        for (uint32_t x = 0; x < width; ++x)
        {
            for (int channel = 0; channel < 3; ++channel)
            {
                shot.rgb[(size_t(y) * width + x) * 3 + channel] = row[x * 3 + (2 - channel)];
            }
        }
    }
    return shot;
}

// Where the game's standard output and error go when it is started.
enum class OutputTo
{
    // Closed, as a launcher or a service manager may start a program.
    Nothing,
    // A pipe whose reader takes the output up to the title's readiness (some
    // 3 kB) and goes away, as `| head` or a log collector that ends does
    // (GameProcess::readUntil).
    ReaderThatLeaves,
};

// In a forked child: the game built in the build folder, started in the
// working folder with the arguments and the environment's additions, its
// standard output and error first arranged by `arrangeOutput`.
template <class ArrangeOutput>
[[noreturn]] void ExecGame(const fs::path& workingFolder, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const ArrangeOutput& arrangeOutput)
{
    if (chdir(workingFolder.c_str()) != 0)
    {
        _exit(126);
    }
    for (const std::string& assignment : environment)
    {
        putenv(const_cast<char*>(assignment.c_str()));
    }
    arrangeOutput();
    const std::string program = gameProgram();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The game built in the build folder, started in the working folder given
// with the arguments and the environment's additions, its output written to
// outputPath.
class GameProcess
{
public:
    GameProcess(const fs::path& workingFolder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const fs::path& outputPath)
        : m_workingFolder(workingFolder), m_outputPath(outputPath)
    {
        m_child = fork();
        if (m_child == 0)
        {
            ExecGame(workingFolder, arguments, environment,
                     [&]
                     {
                         const int output =
                             ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                         dup2(output, 1);
                         dup2(output, 2);
                     });
        }
    }
    // The same with the output arranged as asked: closed, or a pipe that
    // readUntil reads.
    GameProcess(const fs::path& workingFolder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, OutputTo output)
        : m_workingFolder(workingFolder)
    {
        int ends[2] = {-1, -1};
        if (output == OutputTo::ReaderThatLeaves && pipe2(ends, O_CLOEXEC) != 0)
        {
            return;
        }
        m_child = fork();
        if (m_child == 0)
        {
            ExecGame(workingFolder, arguments, environment,
                     [&]
                     {
                         if (output == OutputTo::Nothing)
                         {
                             close(1);
                             close(2);
                         }
                         else
                         {
                             dup2(ends[1], 1);
                             dup2(ends[1], 2);
                         }
                     });
        }
        if (output == OutputTo::ReaderThatLeaves)
        {
            close(ends[1]);
            m_pipe = ends[0];
        }
    }
    // The same under the limits of a copy (support/LimitedCopy.h), as its
    // user, with the whole environment given; the game at program, where
    // given.
    GameProcess(PlinthTest::LimitedCopy& copy, const fs::path& workingFolder,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const fs::path& outputPath,
                const std::string& program = gameProgram())
        : m_workingFolder(workingFolder), m_outputPath(outputPath)
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const int output =
            ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output >= 0)
        {
            m_child = copy.start(argv.front(), argv, environment, output, workingFolder.string());
            close(output);
        }
    }
    ~GameProcess()
    {
        if (running())
        {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        if (m_pipe >= 0)
        {
            close(m_pipe);
        }
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    const fs::path& workingFolder() const { return m_workingFolder; }
    const fs::path& outputPath() const { return m_outputPath; }
    // The signal that ended the game, if one did.
    int signal() const { return m_signal; }

    // Reads the output's pipe until it shows the text or ends, or the
    // deadline passes, and closes it: what it read.
    std::string readUntil(const std::string& text, std::chrono::steady_clock::time_point deadline)
    {
        std::string read;
        char buffer[4096];
        while (m_pipe >= 0 && read.find(text) == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry = {m_pipe, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, int(left.count())) <= 0)
            {
                break;
            }
            const ssize_t count = ::read(m_pipe, buffer, sizeof(buffer));
            if (count <= 0)
            {
                break;
            }
            read.append(buffer, size_t(count));
        }
        if (m_pipe >= 0)
        {
            close(m_pipe);
            m_pipe = -1;
        }
        return read;
    }
    pid_t pid() const { return m_child; }

    // Whether the game has not ended yet.
    bool running()
    {
        if (m_child > 0 && !m_ended)
        {
            int status = 0;
            if (waitpid(m_child, &status, WNOHANG) == m_child)
            {
                m_ended = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
        }
        return m_child > 0 && !m_ended;
    }

    // Stops the game (SIGSTOP) and waits until every thread of it has
    // stopped; false when it ended first or the deadline passed.
    bool hold(std::chrono::steady_clock::time_point deadline)
    {
        if (!running() || kill(m_child, SIGSTOP) != 0)
        {
            return false;
        }
        for (;;)
        {
            int status = 0;
            const pid_t done = waitpid(m_child, &status, WNOHANG | WUNTRACED);
            if (done == m_child && WIFSTOPPED(status))
            {
                return true;
            }
            if (done == m_child)
            {
                m_ended = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                release();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Lets a held game go on.
    void release() { kill(m_child, SIGCONT); }

    // Waits for the game to end, killing it at the deadline, and reads its
    // output.
    GameRun finish(std::chrono::steady_clock::time_point deadline)
    {
        while (running())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(m_child, SIGKILL);
                waitpid(m_child, nullptr, 0);
                m_ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        GameRun run;
        run.status = m_status;
        if (m_outputPath.empty())
        {
            return run;
        }
        std::ifstream file(m_outputPath);
        std::stringstream text;
        text << file.rdbuf();
        run.output = text.str();
        return run;
    }

private:
    fs::path m_workingFolder;
    fs::path m_outputPath;  // empty where the output goes elsewhere
    pid_t m_child = -1;
    bool m_ended = false;
    int m_status = -1;
    int m_signal = 0;
    int m_pipe = -1;
};

// Runs the game and waits for it to end; kills it after the time limit.
GameRun runGame(const fs::path& workingFolder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const fs::path& outputPath,
                std::chrono::seconds limit)
{
    GameProcess game(workingFolder, arguments, environment, outputPath);
    return game.finish(std::chrono::steady_clock::now() + limit);
}

// Commands laid on a game's frames, each at a frame counted from the first
// frame the timeline plays (GameDriver::play). Built from script text: each
// command stands at the frames that the Frames(n) before it add up to, as the
// script would run it.
class Timeline
{
public:
    // Adds the commands of a script text, one a line, after those before.
    Timeline& add(const std::string& script)
    {
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);)
        {
            const size_t open = line.find('(');
            if (open == std::string::npos || line.back() != ')')
            {
                continue;
            }
            const std::string name = line.substr(0, open);
            const std::string arguments = line.substr(open + 1, line.size() - open - 2);
            if (name == "Frames")
            {
                m_frame += uint32_t(std::stoul(arguments));
                continue;
            }
            // KB(keyboard:key:state) and IK(action:sign:value) stand for an
            // input log's key records; the rest are its commands, whose
            // arguments end one character before their line does.
            const bool key = name == "KB" || name == "IK";
            m_records.emplace_back(m_frame, name + ":" + arguments + (key ? "" : ")"));
        }
        return *this;
    }
    // Sets the key of a player's input action (as the game binds it) down or
    // up at the timeline's frame.
    Timeline& action(const std::string& name, bool down)
    {
        return add("IK(" + name + ":+:" + (down ? "1" : "0") + ")\n");
    }

    // The records as frame offsets and an input log's line after its frame.
    const std::vector<std::pair<uint32_t, std::string>>& records() const { return m_records; }
    // The frames it spans: those before its last command and that one.
    uint32_t frames() const { return m_frame + 1; }

private:
    uint32_t m_frame = 0;
    std::vector<std::pair<uint32_t, std::string>> m_records;
};

// Drives a running game by the states it reaches, so that no speed of the
// disk or the processor (the title's save data, a world's store or read come
// a varying number of frames later) can make a key come too early and be
// lost. The game's script replays a gate, an input log the test rewrites as
// the game goes, before every frame: a step waits until the game's output
// shows a state, then puts commands in the gate (script commands, which the
// game runs every frame while they stand). With them the gate says the
// frame's count every frame (Framerate), by which the test sees that the game
// has played them and counts frames. What must take an exact number of frames
// (a vehicle driven for half a second, the screenshots of an animation) is a
// Timeline, laid on the frames after the game's last while the game is held,
// so that it cannot pass the timeline's first frame before it reads the gate.
class GameDriver
{
public:
    static constexpr const char* kRanOut = "the driven game ran out of frames";

    // An empty gate at the path. Its screenshots go to the game's working
    // folder, where a gate's RenderFrame writes.
    explicit GameDriver(fs::path gate) : m_gate(std::move(gate)) { layGate({}); }

    // The script: the gate replayed before each of frames frames, then
    // kRanOut.
    std::string script(uint32_t frames) const
    {
        const std::string frame = "InputSource(" + m_gate.string() + ")\nFrames(1)\n";
        std::string text;
        text.reserve(frame.size() * frames + 64);
        for (uint32_t i = 0; i < frames; ++i)
        {
            text += frame;
        }
        return text + "Echo(" + kRanOut + ")\n";
    }

    // The game that plays the script, and when to give up waiting on it.
    void drive(GameProcess& game, std::chrono::steady_clock::time_point deadline)
    {
        m_game = &game;
        m_deadline = deadline;
    }

    // Waits until the output shows text after the texts found before.
    bool waitFor(const std::string& text) { return waitForOneOf({text}) == 0; }

    // Waits until the output shows one of the texts after the texts found
    // before: the one shown first, or -1 when the game ended or the deadline
    // passed before any.
    int waitForOneOf(const std::vector<std::string>& texts)
    {
        std::string what;
        for (const std::string& text : texts)
        {
            what += (what.empty() ? "\"" : " or \"") + text + "\"";
        }
        int found = -1;
        waitUntil(what,
                  [&]
                  {
                      size_t first = std::string::npos;
                      for (size_t i = 0; i < texts.size(); ++i)
                      {
                          const size_t at = m_output.find(texts[i], m_found);
                          if (at < first)
                          {
                              first = at;
                              found = int(i);
                          }
                      }
                      if (first == std::string::npos)
                      {
                          return false;
                      }
                      m_found = first + texts[size_t(found)].size();
                      return true;
                  });
        return found;
    }

    // Puts the commands in the gate in place of those before and waits
    // until the game has played them in a frame.
    bool set(const std::vector<std::string>& commands)
    {
        Timeline timeline;
        for (const std::string& command : commands)
        {
            timeline.add(command + "\n");
        }
        layGate(timeline.records());
        return frames(1);
    }

    // Waits until the game has played count more frames with the gate as
    // it stands.
    bool frames(int count)
    {
        return waitUntil(std::to_string(count) + " more frames of \"" + m_echo + "\"",
                         [&]
                         {
                             for (uint32_t frame = 0; count > 0 && nextEcho(frame);)
                             {
                                 --count;
                             }
                             return count == 0;
                         });
    }

    // A key held for two frames, then released for two.
    bool press(const std::string& key)
    {
        return set({"KeyDown(" + key + ")"}) && frames(2) && set({"KeyUp(" + key + ")"}) &&
               frames(2);
    }
    // The same for a button of a pad (0 first).
    bool padPress(int pad, const std::string& button)
    {
        const std::string arguments = std::to_string(pad) + "," + button;
        return set({"PadButtonDown(" + arguments + ")"}) && frames(2) &&
               set({"PadButtonUp(" + arguments + ")"}) && frames(2);
    }

    // Plays the timeline on the frames that follow, each command on its
    // frame, and waits until its last frame has been played. The game is
    // held (stopped) while the gate is laid: the frame count it last said
    // bounds where it is, so the timeline's first frame is one it cannot
    // have passed before it reads the gate.
    bool play(const Timeline& timeline)
    {
        if (!m_game->hold(m_deadline))
        {
            m_failure = ended() + " while waiting for the game to be held for a timeline";
            return false;
        }
        readOutput();
        // The count of the last frame said whole, by any gate. Held in the
        // midst of saying one, the game has read the gate for that frame.
        size_t last = m_output.rfind("Framerate:gate ");
        if (last != std::string::npos && last != 0 &&
            m_output.find('\n', last) == std::string::npos)
        {
            last = m_output.rfind("Framerate:gate ", last - 1);
        }
        uint32_t said = 0;
        if (last == std::string::npos || !countOf(last, said))
        {
            m_game->release();
            m_failure = "no frame of the gate was said before a timeline";
            return false;
        }
        // Held in the frame said or after it, the game has read the gate
        // (before it was laid) for the next frame at most; the frame after
        // that reads it anew.
        const uint32_t first = said + 2 * kCountsPerFrame;
        std::vector<std::pair<uint32_t, std::string>> records;
        for (const auto& [frame, record] : timeline.records())
        {
            records.emplace_back(first + frame * kCountsPerFrame, record);
        }
        layGate(records);
        m_game->release();
        const uint32_t end = first + timeline.frames() * kCountsPerFrame;
        bool early = true;
        return waitUntil("the timeline's " + std::to_string(timeline.frames()) +
                             " frames from frame count " + std::to_string(first) + " (\"" + m_echo +
                             "\")",
                         [&]
                         {
                             for (uint32_t frame = 0; nextEcho(frame);)
                             {
                                 if (early && frame > first)
                                 {
                                     m_failure =
                                         "the game read the timeline's gate after its "
                                         "first frame, at frame count " +
                                         std::to_string(frame);
                                     return false;
                                 }
                                 early = false;
                                 if (frame >= end)
                                 {
                                     return true;
                                 }
                             }
                             return false;
                         }) &&
               m_failure.empty();
    }

    // Puts the commands in the gate in place of those before, and waits for
    // nothing.
    void lay(const std::vector<std::string>& commands)
    {
        Timeline timeline;
        for (const std::string& command : commands)
        {
            timeline.add(command + "\n");
        }
        layGate(timeline.records());
    }

    // Without the game's output, what the game shows is its state: each
    // probe puts the commands in the gate with a screenshot of the frame
    // they are first played in, into a file of its own in the game's working
    // folder, and waits until the picture is whole. The probe before is
    // removed: the game has left its gate. False when the game ended or the
    // deadline passed first.
    bool probe(const std::vector<std::string>& commands, Screenshot& picture)
    {
        const std::string name = "probe_" + std::to_string(m_version + 1) + ".bmp";
        std::vector<std::string> withShot = commands;
        withShot.push_back("RenderFrame(" + name + ")");
        lay(withShot);
        const fs::path path = m_game->workingFolder() / name;
        if (!waitUntil("the probe " + name,
                       [&]
                       {
                           picture = readScreenshot(path);
                           return !picture.rgb.empty();
                       }))
        {
            return false;
        }
        if (!m_lastProbe.empty())
        {
            fs::remove(m_lastProbe);
        }
        m_lastProbe = path;
        return true;
    }
    // Probes with the commands until the picture shows the state.
    template <typename Shows>
    bool probeUntil(const std::string& state, const std::vector<std::string>& commands, Shows shows,
                    Screenshot& picture)
    {
        for (;;)
        {
            if (!probe(commands, picture))
            {
                m_failure = ended() + " while waiting for " + state;
                return false;
            }
            if (shows(picture))
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Presses a key, held for at least a frame and released for at least
    // one, over and over until the game shows the state (a key the game is
    // not yet ready for is lost, and pressed again), and leaves it released.
    template <typename Shows>
    bool pressUntil(const std::string& key, const std::string& state, Shows shows)
    {
        const std::vector<std::string> down = {"KeyDown(" + key + ")"};
        const std::vector<std::string> up = {"KeyUp(" + key + ")"};
        Screenshot picture;
        for (;;)
        {
            // Each probe's frame was played whole once the next one is taken.
            for (const auto* commands : {&down, &down, &up, &up})
            {
                if (!probe(*commands, picture))
                {
                    // Once the game has quit, its last probe never comes.
                    const bool quit = state.empty() && !m_game->running();
                    m_failure = quit ? ""
                                     : ended() + " while waiting for " +
                                           (state.empty() ? "its end" : state);
                    return quit;
                }
                if (shows(picture))
                {
                    return commands == &up || probe(up, picture);
                }
            }
        }
    }
    // The same until the game has ended.
    bool pressUntilTheEnd(const std::string& key)
    {
        return pressUntil(key, "", [](const Screenshot&) { return false; });
    }

    // What the wait that failed waited for.
    const std::string& failure() const { return m_failure; }

private:
    // Each frame of the script is three steps of the game's frame count: the
    // gate's InputSource, Frames(1) and the frame.
    static constexpr uint32_t kCountsPerFrame = 3;

    // Puts records in the gate in place of those before, each at its frame
    // count, with the frame's count said every frame.
    void layGate(const std::vector<std::pair<uint32_t, std::string>>& records)
    {
        m_echo = "gate " + std::to_string(++m_version);
        std::string log = "0:Framerate:" + m_echo + ")\n";
        for (const auto& [frame, record] : records)
        {
            log += std::to_string(frame) + ":" + record + "\n";
        }
        // Renamed into place, so that the game never reads half of it.
        const fs::path next = m_gate.string() + ".next";
        std::ofstream(next, std::ios::binary | std::ios::trunc) << log;
        fs::rename(next, m_gate);
        m_echo = "Framerate:" + m_echo + ": ";
        m_echoFrom = m_output.size();
    }

    // The frame count of the Framerate line at the offset ("Framerate:label:
    // rate count").
    bool countOf(size_t at, uint32_t& count) const
    {
        const size_t end = m_output.find('\n', at);
        const size_t space = m_output.rfind(' ', end);
        if (end == std::string::npos || space == std::string::npos || space < at)
        {
            return false;
        }
        count = uint32_t(std::strtoul(m_output.c_str() + space + 1, nullptr, 10));
        return true;
    }

    // The count of the next whole line of the gate's echo in the output read,
    // if one came.
    bool nextEcho(uint32_t& frame)
    {
        const size_t at = m_output.find(m_echo, m_echoFrom);
        if (at == std::string::npos || !countOf(at, frame))
        {
            return false;
        }
        m_echoFrom = at + m_echo.size();
        return true;
    }

    // Why a wait ended unmet.
    std::string ended() { return m_game->running() ? "time ran out" : "the game ended"; }

    // Reads the output as it grows until done says the wait is over; false
    // when the game ended or the deadline passed first.
    template <typename Done>
    bool waitUntil(const std::string& what, Done done)
    {
        for (;;)
        {
            const bool running = m_game->running();
            readOutput();
            if (done())
            {
                return true;
            }
            if (!m_failure.empty())
            {
                return false;
            }
            if (!running || std::chrono::steady_clock::now() > m_deadline)
            {
                m_failure = std::string(running ? "time ran out" : "the game ended") +
                            " while waiting for " + what;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void readOutput()
    {
        std::ifstream file(m_game->outputPath(), std::ios::binary);
        file.seekg(std::streamoff(m_output.size()));
        m_output.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    fs::path m_gate;
    GameProcess* m_game = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_output;
    size_t m_found = 0;
    int m_version = 0;
    std::string m_echo;
    size_t m_echoFrom = 0;
    fs::path m_lastProbe;
    std::string m_failure;
};

// Frames a driven game may play before its script runs out: more than the
// test's time limit lets it play.
constexpr uint32_t kDrivenFrames = 60000;

// The positions of the texts in output, each searched after the one before;
// the first one missing is named.
::testing::AssertionResult inOrder(const std::string& output, const std::vector<std::string>& texts)
{
    size_t from = 0;
    for (const std::string& text : texts)
    {
        const size_t at = output.find(text, from);
        if (at == std::string::npos)
        {
            return ::testing::AssertionFailure() << "missing, or out of order: \"" << text << "\"";
        }
        from = at + text.size();
    }
    return ::testing::AssertionSuccess();
}

// A script's wait of 60 frames on the title, then an echo of kTitleWaited: a
// run whose start is refused plays none of it.
constexpr const char* kTitleWaited = "the script waited for the title";
std::string waitForTitle()
{
    return std::string("Frames(60)\nEcho(") + kTitleWaited + ")\n";
}

// A screenshot averaged down to 96 x 54 RGB pixels, top row first: small
// enough to keep as a golden image, coarse enough that the software
// rasteriser's rounding does not show.
constexpr uint32_t kThumbnailWidth = 96;
constexpr uint32_t kThumbnailHeight = 54;
std::vector<uint8_t> thumbnail(const Screenshot& shot)
{
    if (shot.width < kThumbnailWidth || shot.height < kThumbnailHeight)
    {
        return {};
    }
    std::vector<uint8_t> pixels(kThumbnailWidth * kThumbnailHeight * 3);
    for (uint32_t ty = 0; ty < kThumbnailHeight; ++ty)
    {
        for (uint32_t tx = 0; tx < kThumbnailWidth; ++tx)
        {
            uint64_t sum[3] = {};
            uint64_t count = 0;
            for (uint32_t y = ty * shot.height / kThumbnailHeight;
                 y < (ty + 1) * shot.height / kThumbnailHeight; ++y)
            {
                for (uint32_t x = tx * shot.width / kThumbnailWidth;
                     x < (tx + 1) * shot.width / kThumbnailWidth; ++x)
                {
                    for (int channel = 0; channel < 3; ++channel)
                    {
                        sum[channel] += shot.pixel(x, y)[channel];
                    }
                    ++count;
                }
            }
            for (int channel = 0; channel < 3; ++channel)
            {
                pixels[(ty * kThumbnailWidth + tx) * 3 + channel] = uint8_t(sum[channel] / count);
            }
        }
    }
    return pixels;
}

// Compares screenshots' thumbnails with a golden image beside the test, one
// of them having to match (OREVAULT_UPDATE_GOLDEN=1 records the first
// instead).
void expectMatchesGolden(const std::vector<Screenshot>& shots, const char* name)
{
    std::vector<std::vector<uint32_t>> frames;
    for (const Screenshot& shot : shots)
    {
        const std::vector<uint8_t> pixels = thumbnail(shot);
        ASSERT_FALSE(pixels.empty()) << name << ": a screenshot is missing or not whole";
        // As GL reads frames back: RGBA words, the bottom row first.
        std::vector<uint32_t>& frame =
            frames.emplace_back(size_t(kThumbnailWidth) * kThumbnailHeight);
        for (uint32_t y = 0; y < kThumbnailHeight; ++y)
        {
            for (uint32_t x = 0; x < kThumbnailWidth; ++x)
            {
                const uint8_t* pixel = &pixels[(size_t(y) * kThumbnailWidth + x) * 3];
                frame[size_t(kThumbnailHeight - 1 - y) * kThumbnailWidth + x] =
                    uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16 |
                    0xFF000000u;
            }
        }
    }
    PlinthTest::ExpectOneMatchesGolden(OREVAULT_GOLDEN_FOLDER, name, frames, int(kThumbnailWidth),
                                       int(kThumbnailHeight));
}

void expectMatchesGolden(const std::vector<fs::path>& bitmaps, const char* name)
{
    std::vector<Screenshot> shots;
    for (const fs::path& bitmap : bitmaps)
    {
        shots.push_back(readScreenshot(bitmap));
    }
    expectMatchesGolden(shots, name);
}

void expectMatchesGolden(const fs::path& bitmap, const char* name)
{
    expectMatchesGolden(std::vector<fs::path>{bitmap}, name);
}

void expectMatchesGolden(const Screenshot& shot, const char* name)
{
    expectMatchesGolden(std::vector<Screenshot>{shot}, name);
}

// The world's machines step their lights and bars every 0.08 s from the
// moment the world starts, through four pictures, and that moment follows the
// save thread's answers, a frame or a few earlier or later from run to run.
// A world at rest is therefore taken every fourth frame over 16: the steps
// come 4 or 5 frames apart, so each of the four pictures is taken at least
// once.
constexpr int kMachineCycleShots = 5;
constexpr int kMachineCycleSpacing = 4;

// What no run may print: the sanitizers' reports, and the control binding's
// warnings (the sample movies give it everything it reads).
void expectNoFaultIn(const std::string& output)
{
    EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos);
    EXPECT_EQ(output.find("runtime error"), std::string::npos);
    EXPECT_EQ(output.find("bindControls"), std::string::npos);
}

size_t countOf(const std::string& output, const std::string& text)
{
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
    {
        ++count;
    }
    return count;
}

class GameEndToEnd : public ::testing::Test
{
protected:
    // The game plays in a copy of the build folder's content, so that runs
    // never disturb one another.
    void SetUp() override
    {
        fs::create_directories(content());
        fs::copy(fs::path(kBuildFolder) / "assets", content() / "assets",
                 fs::copy_options::recursive);
        fs::create_directories(logFolder());
    }
    fs::path content() const { return folder.path() / "game"; }
    fs::path logFolder() const { return folder.path() / "log"; }
    // The progress log's information file of the last run (every line of
    // every level is in it).
    std::string progressLog() const
    {
        std::string text;
        for (const fs::directory_entry& entry : fs::directory_iterator(logFolder()))
        {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.find(".log.INFO.") != std::string::npos)
            {
                std::ifstream file(entry.path());
                std::stringstream lines;
                lines << file.rdbuf();
                text += lines.str();
            }
        }
        return text;
    }
    // The game, as a user of its own, reads the content and the scripts and
    // writes its settings, saves and progress log. Under a umask of 022.
    void shareWithOtherUsers() const
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path()))
        {
            fs::permissions(entry.path(),
                            entry.is_directory() ? fs::perms::others_read | fs::perms::others_exec
                                                 : fs::perms::others_read,
                            fs::perm_options::add);
        }
        fs::permissions(folder.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        Shared(logFolder());
        Shared(folder.path() / "config");
    }
    // A folder any user may write.
    static void Shared(const fs::path& path)
    {
        fs::create_directories(path);
        fs::permissions(path, fs::perms::all);
    }
    std::vector<std::string> environment() const
    {
        std::vector<std::string> variables = {
            "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
            "XDG_CONFIG_HOME=" + (folder.path() / "config").string(),
            "XDG_DATA_HOME=" + (folder.path() / "data").string(),
            // Shift held: the progress log goes to files in the log folder;
            // the calendar clock stands still; saves do not wait on the
            // disk.
            std::string("LD_PRELOAD=") + OREVAULT_SHIFT_HELD_LIBRARY + ":" +
                OREVAULT_FIXED_CLOCK_LIBRARY + ":" + OREVAULT_NO_DISK_WAIT_LIBRARY,
            "GLOG_log_dir=" + logFolder().string(),
            // Mesa's and SDL's own allocations at exit are not the game's;
            // the preloaded library comes before the sanitizer's runtime.
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
        // OREVAULT_SLOW_SAVE_OPEN_MS given to the tests plays every game on a
        // slow disk: the save workers' opens wait that long.
        if (const char* slow = std::getenv("OREVAULT_SLOW_SAVE_OPEN_MS"))
        {
            onSlowDisk(variables, slow);
        }
        return variables;
    }
    // The game's save workers wait the milliseconds given before each open
    // under the data folder.
    static void onSlowDisk(std::vector<std::string>& variables, const std::string& milliseconds)
    {
        for (std::string& assignment : variables)
        {
            if (assignment.rfind("LD_PRELOAD=", 0) == 0)
            {
                assignment += std::string(":") + OREVAULT_SLOW_SAVE_DISK_LIBRARY;
            }
        }
        variables.push_back("OREVAULT_SLOW_SAVE_OPEN_MS=" + milliseconds);
    }
    fs::path write(const std::string& name, const std::string& text) const
    {
        const fs::path path = folder.path() / name;
        std::ofstream file(path, std::ios::binary);
        file << text;
        return path;
    }
    // Screenshots of a world at rest over a cycle of its machines (see
    // kMachineCycleShots), written to the game's working folder as a
    // driver's gate writes them; their paths are added to shots.
    std::string machineCycle(const std::string& name, std::vector<fs::path>& shots) const
    {
        std::string script;
        for (int shot = 0; shot < kMachineCycleShots; ++shot)
        {
            const std::string file = name + "_" + std::to_string(shot) + ".bmp";
            shots.push_back(content() / file);
            script += "RenderFrame(" + file + ")\n";
            script += "Frames(" + std::to_string(kMachineCycleSpacing) + ")\n";
        }
        return script;
    }
    // A key held for two frames, then released for two.
    static std::string press(const std::string& key)
    {
        return "KeyDown(" + key + ")\nFrames(2)\nKeyUp(" + key + ")\nFrames(2)\n";
    }

    PlinthTest::TempFolder folder;
};

// The world stored in slot 0 under the data folder (XDG_DATA_HOME) is the
// one the end-to-end clock's seed generates.
void expectStoredWorldIsTheSeeds(const fs::path& dataFolder)
{
    PlinthTest::ScopedVariable dataHome("XDG_DATA_HOME", dataFolder.c_str());
    ASSERT_EQ(savesystem::win32::registerSaveSystem().initialize(), Plinth::PE_NO_ERROR);
    auto stored = std::make_unique<savesystem::win32::WorldSaveData>();
    ASSERT_EQ(savesystem::win32::performReadWorld(0, *stored), 0);
    ASSERT_TRUE(stored->tileMap.valid);
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    world::MarsGenerator(map.get(), uint32_t(kEndToEndFixedTime), 1).generate();
    auto generated = std::make_unique<serialization::TileMapFile>();
    generated->setFromTileMap(*map);
    EXPECT_EQ(std::memcmp(stored->tileMap.tiles, generated->tiles, sizeof(generated->tiles)), 0);
}

TEST_F(GameEndToEnd, TitleNewWorldDriveSaveTitleContinueAndQuit)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(900);
    GameDriver driver(folder.path() / "gate.log");
    const fs::path scriptPath = write("script.txt", driver.script(kDrivenFrames));
    // A fixed time step makes every run the same.
    GameProcess process(content(), {"-script=" + scriptPath.string(), "-timestep=0.016666"},
                        environment(), folder.path() / "output.txt");
    driver.drive(process, deadline);

    // Player 1 flies up and right (Space and D, keyboard 0's keys 52 and 3),
    // falls back to the ground and comes to rest against the world's right
    // edge, from the frame the world has been sent on; then the world's
    // machines are taken over a cycle, and player 1 saves.
    std::vector<fs::path> driven;
    Timeline drive;
    drive.add(
        "Timestep(0.016660)\nKB(0:3:1)\nKB(0:52:1)\nFrames(139)\nKB(0:52:0)\nFrames(300)\n"
        "KB(0:3:0)\nFrames(161)\n");
    drive.add(machineCycle("game_driven", driven));
    drive.add("KeyUp(d)\nKeyUp( )\nFrames(2)\n" + press("e"));
    std::vector<fs::path> continued;
    Timeline rest;
    rest.add("Frames(150)\n" + machineCycle("game_continued", continued));
    const std::string escape = kEscape;
    EXPECT_TRUE(driver.waitFor("Title: ready, no stored world") &&
                driver.play(Timeline().add("RenderFrame(title_empty.bmp)\n")) &&
                // A new world, stored, then the game movie, to which the world
                // is sent one column a frame.
                driver.press("n") && driver.waitFor("DONE - send in") && driver.play(drive) &&
                driver.waitFor("Game movie: the world was saved.") &&
                // Back to the title, which lists the world stored.
                driver.press(escape) && driver.waitFor("Title: ready, stored worlds listed") &&
                driver.play(Timeline().add("RenderFrame(title_one_world.bmp)\n")) &&
                // Continue the newest world; the vehicle lands and rests.
                driver.press("l") && driver.waitFor("DONE - send in") && driver.play(rest) &&
                // Back to the title again, and quit from it.
                driver.press(escape) && driver.waitFor("Title: ready, stored worlds listed") &&
                driver.set({"KeyDown(" + escape + ")"}) && driver.waitFor("Title: quitting"))
        << driver.failure();
    const GameRun run = process.finish(deadline);
    SCOPED_TRACE(run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0));
    // A clean exit: the quit waited for the save system to be idle, and
    // nothing went wrong on the way.
    ASSERT_EQ(run.status, 0);
    expectNoFaultIn(run.output);
    EXPECT_EQ(run.output.find(GameDriver::kRanOut), std::string::npos);

    const std::string title = "Loading flash movie : moviepath=assets/swf/title.swf";
    const std::string game = "Loading flash movie : moviepath=assets/swf/orevault1080p_60fps.swf";
    EXPECT_TRUE(inOrder(run.output, {title, "GENERATING MARS\n", "DONE - generate in ", game,
                                     "SENDING MARS TO ACTIONSCRIPT\n", "DONE - send in ", title,
                                     game, "SENDING MARS TO ACTIONSCRIPT\n", title}));
    // The progress log: start-up, the title, the new game, the way back to
    // the title, the continued game and the quit, step by step.
    const std::vector<std::string> startUp = {"Intializing Plinth audio interface",
                                              "Initializing FMOD audio.",
                                              "Initializing camera controller.",
                                              "Initializing application loading state.",
                                              "Initializing flash system.",
                                              "Initializing flash player.",
                                              "Setting flash player viewport.",
                                              "Loading title.",
                                              "Pre-initializing title",
                                              "Initializing title",
                                              "Title: linking input extensions",
                                              "Title: linking render target extension",
                                              "Title: linking controller extensions",
                                              "Title: linking controller",
                                              "Title: starting",
                                              "Title: binding input actions"};
    const std::vector<std::string> toGame = {"Releasing flash application delegate.",
                                             "Shutting down title.",
                                             "Title: waiting for pending callbacks to complete",
                                             "Title: releasing controller",
                                             "Title: unloading movie",
                                             "Unloading title.",
                                             "Loading game.",
                                             "Pre-initializing game.",
                                             "Intializing game state",
                                             "Initializing collision system",
                                             "Initializing background assets manager",
                                             "Initializing foreground assets manager",
                                             "Initializing shared state",
                                             "Sharing mars",
                                             "Starting game",
                                             "Intializing game"};
    const std::vector<std::string> toTitle = {"Releasing flash application delegate.",
                                              "Shutting down game",
                                              "Shutting down game state",
                                              "Unlinking shared state",
                                              "Unloading game.",
                                              "Requesting return to main menu.",
                                              "Loading title.",
                                              "Pre-initializing title",
                                              "Initializing title"};
    const std::vector<std::string> quit = {"Releasing flash application delegate.",
                                           "Shutting down title.",
                                           "Unloading title.",
                                           "Requesting quit.",
                                           "Unbinding camera controller.",
                                           "Terminating FMOD audio.",
                                           "Terminating Plinth Engine audio interface.",
                                           "Exiting Plinth",
                                           "Application terminated normally"};
    std::vector<std::string> steps;
    for (const auto* part : {&startUp, &toGame, &toTitle, &toGame, &toTitle, &quit})
    {
        steps.insert(steps.end(), part->begin(), part->end());
    }
    EXPECT_TRUE(inOrder(progressLog(), steps));

    // The second game continued the stored world: nothing was generated again.
    EXPECT_EQ(countOf(run.output, "GENERATING MARS\n"), 1u);

    // The title with no world, the world driven, the title with the world
    // stored, the stored world continued.
    expectMatchesGolden(content() / "title_empty.bmp", "title_empty.ppm");
    expectMatchesGolden(driven, "game_driven.ppm");
    expectMatchesGolden(content() / "title_one_world.bmp", "title_one_world.ppm");
    expectMatchesGolden(continued, "game_continued.ppm");

    // The world stored in slot 0 is the world the clock's seed generates,
    // with the generator's mineral count; the run wrote nothing else.
    PlinthTest::ScopedVariable dataHome("XDG_DATA_HOME", (folder.path() / "data").c_str());
    ASSERT_EQ(savesystem::win32::registerSaveSystem().initialize(), Plinth::PE_NO_ERROR);
    auto stored = std::make_unique<savesystem::win32::WorldSaveData>();
    ASSERT_EQ(savesystem::win32::performReadWorld(0, *stored), 0);
    ASSERT_TRUE(stored->tileMap.valid);
    ASSERT_TRUE(stored->progress.valid);
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    uint32_t minerals = 0;
    {
        world::MarsGenerator generator(map.get(), uint32_t(kEndToEndFixedTime), 1);
        generator.generate();
        minerals = generator.countMinerals();
    }
    auto generated = std::make_unique<serialization::TileMapFile>();
    generated->setFromTileMap(*map);
    EXPECT_EQ(std::memcmp(stored->tileMap.tiles, generated->tiles, sizeof(generated->tiles)), 0);
    EXPECT_EQ(stored->progress.progress.numMineralsTotal, minerals);
    EXPECT_FALSE(fs::exists(fs::path(savesystem::win32::getSaveRootPath()) / "world01"));
}

TEST_F(GameEndToEnd, SavingAndLeavingTheGameInOneFrameStillLetsTheTitleQuit)
{
    // Save and Escape in the same frame: the save is still writing when the
    // game is left, so its completion comes after the game movie is gone.
    // Each key waits for the state it is meant for: the title's worlds
    // listed, the new world sent to the game movie.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    GameDriver driver(folder.path() / "gate.log");
    const fs::path scriptPath = write("script.txt", driver.script(kDrivenFrames));
    GameProcess game(content(), {"-script=" + scriptPath.string(), "-timestep=0.016666"},
                     environment(), folder.path() / "output.txt");
    driver.drive(game, deadline);
    const std::string escape = kEscape;
    EXPECT_TRUE(driver.waitFor("Title: ready, no stored world") && driver.press("n") &&
                driver.waitFor("DONE - send in") && driver.frames(30) &&
                driver.set({"KeyDown(e)", "KeyDown(" + escape + ")"}) && driver.frames(2) &&
                driver.set({"KeyUp(e)", "KeyUp(" + escape + ")"}) &&
                driver.waitFor("Title: ready, stored worlds listed") &&
                // Quit from the title; the game ends.
                driver.set({"KeyDown(" + escape + ")"}))
        << driver.failure();
    const GameRun run = game.finish(deadline);
    SCOPED_TRACE(run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0));
    ASSERT_EQ(run.status, 0);
    expectNoFaultIn(run.output);
    EXPECT_EQ(run.output.find(GameDriver::kRanOut), std::string::npos);
    EXPECT_TRUE(inOrder(progressLog(), {"Unlinking shared state", "Requesting return to main menu.",
                                        "Initializing title", "Requesting quit.",
                                        "Application terminated normally"}));
    // The save itself was written: the new world's map twice, once when it
    // was made and once by the save.
    EXPECT_EQ(countOf(run.output,
                      "closing file with filename " +
                          (folder.path() / "data/Quillfen/Orevault/savedata/world00/map").string()),
              2u);
}

// A script that stops while a save is in flight, on a disk that makes the
// save take seconds: the run ends once the save is done, with the stop's exit
// status. The script stops at its gate's InputSource once the gate is gone,
// as soon as the save worker has begun the save player 1 asked for.
TEST_F(GameEndToEnd, AScriptThatStopsWhileASaveIsInFlightEndsOnceTheSaveIsDone)
{
    std::vector<std::string> variables = environment();
    if (std::getenv("OREVAULT_SLOW_SAVE_OPEN_MS") == nullptr)
    {
        onSlowDisk(variables, "1000");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    const fs::path gate = folder.path() / "gate.log";
    GameDriver driver(gate);
    const fs::path scriptPath = write("script.txt", driver.script(kDrivenFrames));
    GameProcess process(content(), {"-script=" + scriptPath.string(), "-timestep=0.016666"},
                        variables, folder.path() / "output.txt");
    driver.drive(process, deadline);
    EXPECT_TRUE(driver.waitFor("Title: ready, no stored world") && driver.press("n") &&
                driver.waitFor("DONE - send in") && driver.frames(30) && driver.press("e") &&
                // The save worker has begun the save's files.
                driver.waitFor("creating stream writer for filename"))
        << driver.failure();
    fs::remove(gate);
    const GameRun run = process.finish(deadline);
    SCOPED_TRACE(run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0));
    EXPECT_EQ(run.status, 1);
    expectNoFaultIn(run.output);
    EXPECT_TRUE(
        inOrder(run.output, {"stopped the run at line",
                             "InputSource(" + gate.string() + "); it ends with exit status 1",
                             "Game movie: the world was saved."}));
    // The save was finished: its journal and temporary files are gone.
    const fs::path saves = folder.path() / "data/Quillfen/Orevault/savedata";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(saves))
    {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "journal" && name.find(".new") == std::string::npos) << entry.path();
    }
    expectStoredWorldIsTheSeeds(folder.path() / "data");
}

// Where a colour covers the screenshot: the mean position of its pixels and
// their count.
struct Spot
{
    double x = 0.0;
    double y = 0.0;
    size_t count = 0;
};
Spot spotOf(const Screenshot& shot, uint32_t colour)
{
    Spot spot;
    for (uint32_t y = 0; y < shot.height; ++y)
    {
        for (uint32_t x = 0; x < shot.width; ++x)
        {
            const uint8_t* pixel = shot.pixel(x, y);
            if (pixel[0] == (colour >> 16 & 0xFF) && pixel[1] == (colour >> 8 & 0xFF) &&
                pixel[2] == (colour & 0xFF))
            {
                spot.x += x;
                spot.y += y;
                ++spot.count;
            }
        }
    }
    if (spot.count != 0)
    {
        spot.x /= double(spot.count);
        spot.y /= double(spot.count);
    }
    return spot;
}

// Four players at once: players 1 and 2 on the keyboard, players 3 and 4 on
// the third and fourth of four virtual game controllers. Each joins on the
// title with their own confirm control, a new world starts with all four, and
// each in turn drives their vehicle in a direction of their own (1 left, 2
// right, 3 flies up, 4 flies up and left); player 1 saves. The vehicles are found by
// their colours in the screenshots: while one player drives, only that
// player's vehicle moves against the others (the camera follows them all, so
// positions are compared in pairs).
TEST_F(GameEndToEnd, FourPlayersJoinOnTheTitleAndEachDrivesTheirOwnVehicle)
{
    const uint32_t colours[4] = {0xE04040, 0x40A0E0, 0x60C040, 0xE0C040};
    std::vector<fs::path> shots;
    const auto shot = [&](const std::string& name)
    {
        shots.push_back(content() / (name + ".bmp"));
        return "RenderFrame(" + name + ".bmp)\n";
    };
    // From the frame the world has been sent on.
    Timeline drive;
    drive.add("Frames(300)\n");  // the vehicles land
    drive.add(shot("start"));
    drive.add("KeyDown(a)\nFrames(30)\nKeyUp(a)\nFrames(20)\n");  // player 1 left
    drive.add(shot("after1"));
    drive.action("P1 MOVE X", true).add("Frames(30)\n");  // player 2 right (arrow)
    drive.action("P1 MOVE X", false).add("Frames(20)\n");
    drive.add(shot("after2"));
    drive.add("PadButtonDown(2,Cross)\nFrames(40)\n");  // player 3 flies up
    drive.add(shot("after3"));
    drive.add("PadButtonUp(2,Cross)\nFrames(150)\n");  // and comes down again
    drive.add(shot("landed3"));
    // Player 4 flies up and left.
    drive.add("PadButtonDown(3,Cross)\nPadButtonDown(3,Left)\nFrames(30)\n");
    drive.add(shot("after4"));
    drive.add("PadButtonUp(3,Cross)\nPadButtonUp(3,Left)\nFrames(150)\n");
    drive.add(press("e"));  // player 1 saves
    std::vector<fs::path> atRest;
    Timeline rest;
    rest.add("Frames(90)\n" + machineCycle("game_four_players", atRest));

    std::vector<std::string> environment = this->environment();
    for (std::string& assignment : environment)
    {
        if (assignment.rfind("LD_PRELOAD=", 0) == 0)
        {
            assignment += std::string(":") + OREVAULT_VIRTUAL_PADS_LIBRARY;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(900);
    GameDriver driver(folder.path() / "gate.log");
    const fs::path scriptPath = write("script.txt", driver.script(kDrivenFrames));
    GameProcess process(content(), {"-script=" + scriptPath.string(), "-timestep=0.016666"},
                        environment, folder.path() / "output.txt");
    driver.drive(process, deadline);
    const std::string escape = kEscape;
    EXPECT_TRUE(driver.waitFor("Title: ready, no stored world") &&
                // Each player joins with their own confirm control: Space, /,
                // pad 3's A and pad 4's A.
                driver.press(" ") && driver.waitFor("Title: player 1 joined with roster slot 0") &&
                driver.press("/") && driver.waitFor("Title: player 2 joined with roster slot 1") &&
                driver.padPress(2, "Cross") &&
                driver.waitFor("Title: player 3 joined with roster slot 2") &&
                driver.padPress(3, "Cross") &&
                driver.waitFor("Title: player 4 joined with roster slot 3") &&
                driver.play(Timeline().add("RenderFrame(title_four_players.bmp)\n")) &&
                driver.press("n") && driver.waitFor("Title: starting a new world") &&
                driver.waitFor("DONE - send in") && driver.play(drive) &&
                driver.waitFor("Game movie: the world was saved.") && driver.play(rest) &&
                // Back to the title, which lists the world, and quit from it.
                driver.press(escape) && driver.waitFor("Title: ready, stored worlds listed") &&
                driver.set({"KeyDown(" + escape + ")"}) && driver.waitFor("Title: quitting"))
        << driver.failure();
    const GameRun run = process.finish(deadline);
    SCOPED_TRACE(run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0));
    ASSERT_EQ(run.status, 0);
    expectNoFaultIn(run.output);
    EXPECT_EQ(run.output.find(GameDriver::kRanOut), std::string::npos);
    expectMatchesGolden(content() / "title_four_players.bmp", "title_four_players.ppm");
    // The four vehicles at rest, player 4 where its flight ended.
    expectMatchesGolden(atRest, "game_four_players.ppm");

    // Each vehicle in each screenshot.
    std::vector<std::array<Spot, 4>> spots;
    for (const fs::path& path : shots)
    {
        SCOPED_TRACE(path.filename().string());
        const Screenshot picture = readScreenshot(path);
        ASSERT_FALSE(picture.rgb.empty());
        std::array<Spot, 4> found;
        for (int player = 0; player < 4; ++player)
        {
            found[player] = spotOf(picture, colours[player]);
            // Most of an 80-pixel square.
            ASSERT_GT(found[player].count, 4000u) << "player " << player + 1;
        }
        spots.push_back(found);
    }
    // The pairs' offsets from one screenshot to the next: the driver's change
    // its way, every other pair's stays.
    struct Phase
    {
        size_t before;
        size_t after;
        int driver;
        double dx;  // the least move against the others, with its sign; 0: none
        double dy;
    };
    const Phase phases[] = {
        {0, 1, 0, -150, 0},     // player 1 left
        {1, 2, 1, 150, 0},      // player 2 right
        {2, 3, 2, 0, -150},     // player 3 up
        {4, 5, 3, -150, -150},  // player 4 up and left
    };
    for (const Phase& phase : phases)
    {
        SCOPED_TRACE("player " + std::to_string(phase.driver + 1) + " driving");
        const auto& before = spots[phase.before];
        const auto& after = spots[phase.after];
        for (int a = 0; a < 4; ++a)
        {
            for (int b = a + 1; b < 4; ++b)
            {
                const double dx = (after[a].x - after[b].x) - (before[a].x - before[b].x);
                const double dy = (after[a].y - after[b].y) - (before[a].y - before[b].y);
                SCOPED_TRACE("players " + std::to_string(a + 1) + " and " + std::to_string(b + 1));
                if (a != phase.driver && b != phase.driver)
                {
                    EXPECT_NEAR(dx, 0.0, 2.0);
                    EXPECT_NEAR(dy, 0.0, 2.0);
                    continue;
                }
                // The driver's move against the other one.
                const double sign = a == phase.driver ? 1.0 : -1.0;
                const double moveX = sign * dx;
                const double moveY = sign * dy;
                for (const auto& [move, least] :
                     {std::pair(moveX, phase.dx), std::pair(moveY, phase.dy)})
                {
                    if (least == 0)
                    {
                        // Little across the way it went.
                        EXPECT_NEAR(move, 0.0, 10.0);
                    }
                    else
                    {
                        EXPECT_GT(move * (least > 0 ? 1 : -1), std::abs(least));
                    }
                }
            }
        }
    }

    // The save holds the world the clock's seed generates.
    expectStoredWorldIsTheSeeds(folder.path() / "data");
}

// What the title said in a run's output: its lines, one a line.
std::string titleLines(const std::string& output)
{
    std::string lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);)
    {
        if (line.find("Title: ") != std::string::npos)
        {
            lines += line + "\n";
        }
    }
    return lines.empty() ? "nothing\n" : lines;
}

// Every content file the game loads, each missing in turn: the run ends with
// the file's name in the message and a nonzero exit, never a crash.
TEST_F(GameEndToEnd, EachMissingContentFileEndsTheRunWithItsName)
{
    struct Row
    {
        const char* file;
        const char* step;  // the message of the step that loads it
        bool inTheWorld;   // loaded once a new world starts
    };
    // The start-up's files, the title's, then the game's (after a new world).
    // clang-format off
    const Row rows[] = {
        {"assets/GL/shaders/sprite.cgfx.plinth",    "Shaders: failed to load clusters.",     false},
        {"assets/GL/shaders/viewport.cgfx.plinth",  "Shaders: failed to load clusters.",     false},
        {"assets/GL/loading/loading.cgfx.plinth",   "Loading: failed to load clusters.",     false},
        {"assets/GL/loading/loading.ags.plinth",    "Loading: failed to load clusters.",     false},
        {"assets/swf/title.swf",                    "Failed to load title",                  false},
        {"assets/swf/orevault1080p_60fps.swf",      "Failed to load game",                   true},
        {"assets/GL/tiles/tile.ags.plinth",         "Game Assets: failed to load clusters.", true},
        {"assets/GL/facilities/surface.ags.plinth", "Game Assets: failed to load clusters.", true},
        {"assets/GL/facilities/alpha.ags.plinth",   "Game Assets: failed to load clusters.", true},
        {"assets/GL/facilities/beta.ags.plinth",    "Game Assets: failed to load clusters.", true},
        {"assets/GL/facilities/delta.ags.plinth",   "Game Assets: failed to load clusters.", true},
        {"assets/GL/facilities/gamma.ags.plinth",   "Game Assets: failed to load clusters.", true},
        {"assets/GL/facilities/space.ags.plinth",   "Game Assets: failed to load clusters.", true},
        {"assets/GL/facilities/boss.ags.plinth",    "Game Assets: failed to load clusters.", true},
        {"assets/GL/radar/radar.ags.plinth",        "Game Assets: failed to load clusters.", true},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        const fs::path file = content() / row.file;
        const fs::path aside = file.string() + ".aside";
        ASSERT_TRUE(fs::exists(file)) << "the sample content lacks the file";
        fs::rename(file, aside);
        // Each run ends by itself at its missing file. A world starts with N
        // once the title is ready for it, however late a loaded machine
        // makes that; the run may end before the key is released.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        GameDriver driver(folder.path() / "gate.log");
        const fs::path scriptPath = write("script.txt", driver.script(kDrivenFrames));
        // Never the last run's output, which the driver would read until the
        // game has started.
        const fs::path output = folder.path() / "output.txt";
        fs::remove(output);
        GameProcess game(content(), {"-script=" + scriptPath.string()}, environment(), output);
        driver.drive(game, deadline);
        if (row.inTheWorld && driver.waitFor("Title: ready"))
        {
            driver.press("n");
        }
        const GameRun run = game.finish(deadline);
        fs::rename(aside, file);
        const std::string title = "the title said:\n" + titleLines(run.output);
        if (row.inTheWorld)
        {
            EXPECT_NE(run.output.find("Title: starting a new world"), std::string::npos)
                << "no world started (" << driver.failure() << "); " << title;
        }
        EXPECT_NE(run.status, 0) << title;
        EXPECT_NE(run.status, -1) << "the game did not end by itself; " << title;
        EXPECT_NE(run.output.find(row.file), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(row.step), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    }
}

// A GL context short of what the game's drawing needs (as a driver of GL
// 3.3, common on older graphics chips and in virtual machines, gives) ends
// the start at once, exit 1, before any content is loaded or any frame
// drawn, with the game's own words naming the version and profile it got
// and what it needs. The compile process, which meets the same context, may
// say the same in its words beside them (its start overlaps the window's).
TEST_F(GameEndToEnd, AGLContextTheGameCannotDrawWithEndsTheStartNamingIt)
{
    struct Row
    {
        const char* what;
        const char* driverSetting;
        const char* context;  // how the words name it, up to the driver's own version
    };
    // clang-format off
    const Row rows[] = {
        {"softpipe, GL 3.3",     "GALLIUM_DRIVER=softpipe",        "OpenGL 3.3, compatibility profile (\"3.3 (Compatibility Profile) Mesa "},
        {"GL 3.0",               "MESA_GL_VERSION_OVERRIDE=3.0",   "OpenGL 3.0, which has no profiles (\"3.0 Mesa "},
        {"GL 2.1",               "MESA_GL_VERSION_OVERRIDE=2.1",   "OpenGL 2.1, which has no profiles (\"2.1 Mesa "},
        {"GL 4.5, core profile", "MESA_GL_VERSION_OVERRIDE=4.5FC", "OpenGL 4.5, core profile (\"4.5 (Core Profile) Mesa "},
    };
    // clang-format on
    const std::string start = "Unable to draw with the GL context: it is ";
    const std::string need =
        "\"), and the game needs OpenGL 4.1 or later with the compatibility profile\n";
    const fs::path shot = folder.path() / "shot.bmp";
    const fs::path scriptPath =
        write("script.txt", waitForTitle() + "RenderFrame(" + shot.string() + ")\nQuit()\n");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // As a user starts it, Shift not held: no progress log.
        const std::vector<std::string> variables = {
            "SDL_VIDEODRIVER=offscreen",
            "SDL_AUDIODRIVER=dummy",
            "XDG_CONFIG_HOME=" + (folder.path() / "config").string(),
            "XDG_DATA_HOME=" + (folder.path() / "data").string(),
            "ASAN_OPTIONS=detect_leaks=0",
            row.driverSetting};
        const GameRun run = runGame(content(), {"-script=" + scriptPath.string()}, variables,
                                    folder.path() / "output.txt", std::chrono::seconds(120));
        EXPECT_EQ(run.status, 1) << run.output;
        const size_t said = run.output.find(start + row.context);
        ASSERT_NE(said, std::string::npos) << run.output;
        const std::string line = run.output.substr(said, run.output.find('\n', said) + 1 - said);
        EXPECT_TRUE(line.size() > need.size() &&
                    line.compare(line.size() - need.size(), need.size(), need) == 0)
            << run.output;
        EXPECT_NE(run.output.find("An error occurred creating the Win32 window"), std::string::npos)
            << run.output;
        // Nothing loaded, drawn or played.
        for (const char* unseen : {"Shaders: loading", "Title:", kTitleWaited})
        {
            EXPECT_EQ(run.output.find(unseen), std::string::npos) << unseen << "\n" << run.output;
        }
        EXPECT_FALSE(fs::exists(shot));
        expectNoFaultIn(run.output);
    }
}

// The game's own program ends with the script's verdict: 0 for a script run
// to its end, 1 for one a command stopped, the line and the command named,
// nothing after it run. A screenshot command whose ')' is missing, last or
// mid-script, or with text glued after its ')', is badly formed: it writes
// nothing, under its name or under one that took the next line in or cut its
// path short. A script saved with a byte order mark runs from its first line.
TEST_F(GameEndToEnd, TheGameEndsWithOneWhereACommandStoppedItsScript)
{
    struct Row
    {
        const char* what;
        const char* script;
        int status;
        const char* stop;  // where the report says the script stopped; null: no report
    };
    // clang-format off
    const Row rows[] = {
        {"run to its end",           "Echo(before)\nFrames(2)\n",                             0, nullptr},
        {"unclosed, the last line",  "Echo(before)\nRenderFrame(shot.bmp\n",                  1, "line 2, RenderFrame(shot.bmp"},
        {"unclosed, mid-script",     "Echo(before)\nRenderFrame(shot.bmp\nEcho(after)\n",     1, "line 2, RenderFrame(shot.bmp"},
        {"an unknown command",       "Echo(before)\nBogus(1)\nRenderFrame(shot.bmp)\nEcho(after)\n", 1, "line 2, Bogus(1)"},
        {"a path glued after ')'",   "Echo(before)\nRenderFrame(shot(1).bmp)\nEcho(after)\n", 1, "line 2, RenderFrame(shot(1).bmp)"},
        {"a command glued on",       "Echo(before)\nFrames(3)Echo(after)\n",                1, "line 2, Frames(3)Echo(after)"},
        {"a byte order mark",        "\xEF\xBB\xBF" "Echo(before)\nFrames(2)\n",          0, nullptr},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const fs::path scriptPath = write("script.txt", row.script);
        const GameRun run = runGame(content(), {"-script=" + scriptPath.string()}, environment(),
                                    folder.path() / "output.txt", std::chrono::seconds(120));
        EXPECT_EQ(run.status, row.status) << run.output;
        EXPECT_NE(run.output.find("\nbefore\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nafter\n"), std::string::npos) << run.output;
        if (row.stop != nullptr)
        {
            EXPECT_NE(
                run.output.find("The script '" + scriptPath.string() + "' stopped the run at " +
                                row.stop + "; it ends with exit status 1"),
                std::string::npos)
                << run.output;
        }
        else
        {
            EXPECT_EQ(run.output.find("stopped the run"), std::string::npos) << run.output;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(content()))
        {
            EXPECT_NE(entry.path().filename().string().rfind("shot", 0), 0u) << entry.path();
        }
        expectNoFaultIn(run.output);
    }
}

}  // namespace

namespace
{

// The title's bar, a line across its top (stage pixels 160 to 1760 across, 210
// to 226 down, on a stage of 1920 x 1080), is orange while the title waits on
// the save system and red otherwise: before it starts loading, and once it is
// ready for keys. The game movie has none.
constexpr uint32_t kTitleReadyBar = 0xB3401F;
constexpr uint32_t kTitleBusyBar = 0xD98C1A;
uint32_t TitleBarColour(const Screenshot& picture)
{
    const uint8_t* pixel = picture.pixel(960 * picture.width / 1920, 218 * picture.height / 1080);
    return uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
}
auto TitleBarIs(uint32_t colour)
{
    return [colour](const Screenshot& picture) { return TitleBarColour(picture) == colour; };
}
bool HasTitleBar(const Screenshot& picture)
{
    const uint32_t colour = TitleBarColour(picture);
    return colour == kTitleReadyBar || colour == kTitleBusyBar;
}
bool NoTitleBar(const Screenshot& picture)
{
    return !HasTitleBar(picture);
}

// Whatever becomes of its output, the game runs as it would with a reader:
// the title is drawn (its compile processes are fed no printed line), a new
// world is made and stored, and the run ends cleanly. Its progress log goes
// to files, which show the run's end.
TEST_F(GameEndToEnd, ANewWorldIsDrawnAndStoredWhateverBecomesOfTheOutput)
{
    struct Row
    {
        const char* what;
        OutputTo output;
        // Shift held: the progress log opens its files at start, and they
        // would take the closed descriptors' places before anything else.
        bool shiftHeld;
    };
    // clang-format off
    const Row rows[] = {
        {"output and error closed at start",    OutputTo::Nothing,          false},
        {"output read by a reader that leaves", OutputTo::ReaderThatLeaves, true},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each run starts with a save folder of its own and no log.
        const fs::path data = folder.path() / ("data_" + std::to_string(&row - rows));
        std::vector<std::string> variables = environment();
        for (std::string& variable : variables)
        {
            if (variable.rfind("XDG_DATA_HOME=", 0) == 0)
            {
                variable = "XDG_DATA_HOME=" + data.string();
            }
            const std::string shift = std::string(OREVAULT_SHIFT_HELD_LIBRARY) + ":";
            if (!row.shiftHeld && variable.rfind("LD_PRELOAD=", 0) == 0)
            {
                variable.erase(variable.find(shift), shift.size());
            }
        }
        fs::remove_all(logFolder());
        fs::create_directories(logFolder());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        GameDriver driver(folder.path() / ("gate_" + std::to_string(&row - rows) + ".log"));
        const fs::path scriptPath = write("script.txt", driver.script(kDrivenFrames));
        GameProcess process(content(), {"-script=" + scriptPath.string(), "-timestep=0.016666"},
                            variables, row.output);
        driver.drive(process, deadline);
        // Where the output can be read, the reader takes it up to the title's
        // readiness.
        const std::string read = process.readUntil("Title: ready, no stored world", deadline);
        // The title with no world looks the same before it starts loading
        // and once it is ready, and keys come to it only once it is ready:
        // N is pressed until the title starts the new world, which the save
        // folder shows, and Escape in the game until the game ends.
        const fs::path newWorld = data / "Quillfen/Orevault/savedata/world00";
        Screenshot title;
        Screenshot picture;
        EXPECT_TRUE(driver.probeUntil("the title", {}, TitleBarIs(kTitleReadyBar), title) &&
                    // A new world, stored, then the game movie.
                    driver.pressUntil("n", "the new world's folder",
                                      [&](const Screenshot&) { return fs::exists(newWorld); }) &&
                    driver.probeUntil("the game", {}, NoTitleBar, picture) &&
                    // Back to the title, and quit from it: the title may come
                    // and be ready between two probes.
                    driver.pressUntilTheEnd(kEscape))
            << driver.failure();
        const GameRun run = process.finish(deadline);
        EXPECT_EQ(run.status, 0) << "ended by signal " << process.signal();
        if (row.output == OutputTo::ReaderThatLeaves)
        {
            EXPECT_NE(read.find("Title: ready, no stored world"), std::string::npos)
                << "the reader left before the title was ready";
        }
        if (row.shiftHeld)
        {
            EXPECT_TRUE(
                inOrder(progressLog(),
                        {"Loading title.", "Sharing mars", "Requesting return to main menu.",
                         "Loading title.", "Requesting quit.", "Application terminated normally"}));
        }
        expectMatchesGolden(title, "title_empty.ppm");

        // The world stored in slot 0 is the one the clock's seed generates.
        expectStoredWorldIsTheSeeds(data);
    }
}

}  // namespace

namespace
{

// The sample's sprite fragment program made costly to compile: the picture
// scaled by the last of depth functions, each of which calls the one before
// twice. A level costs the compile three to five times the one below; at
// depth 13 it takes one to three seconds of processor time here (1.4 s in a
// release build, 2.2-2.9 s under the address sanitizer). The variant makes a
// text of its own, which no shader cache holds.
std::string costlySpriteFragment(int depth, int variant)
{
    return "uniform sampler2D TextureSampler;\n" +
           CgkitTest::DoublingFunctionList(depth, std::to_string(0.5 + variant * 0.001)) +
           "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n" +
           "    return tex2D(TextureSampler, uv) * f" + std::to_string(depth - 1) + "(uv.x);\n}\n";
}

// The tightest process limit the game's start fits on two processors: its
// need, its save workers' room and the main thread.
rlim_t TightestProcessLimitThatPlays()
{
    using Plinth::PFramework::PStartThreads;
    return PStartThreads::Needed(2, savesystem::win32::kWorkerThreads) + PStartThreads::kMargin + 1;
}

// Under the process limit (`ulimit -u`) of a user of its own, on two
// processors, with the sprite's fragment program costly (its compile, queued
// first at the start, keeps the ordered compile lane busy well past the
// quarter second after which a second lane readies a compile process of its
// own), the game either ends at once naming the limit, or plays: its title
// lists the stored worlds and N stores a new world, since no later thread or
// process takes the room the start counted for the save worker. The limits
// go from one short of the start's need to one past it (a thread sanitizer's
// own thread takes one of them).
TEST_F(GameEndToEnd, AtTheTightestProcessLimitsThatPlayANewWorldIsStored)
{
    const rlim_t tightest = TightestProcessLimitThatPlays();
    PlinthTest::ScopedUmask mask(022);
    shareWithOtherUsers();
    int played = 0;
    for (const rlim_t limit : {tightest - 1, tightest, tightest + 1})
    {
        const std::string limitText = "`ulimit -u` " + std::to_string(limit);
        SCOPED_TRACE(limitText);
        PlinthTest::LimitedCopy copy({PlinthTest::CopyLimits::Who::OwnUser, limit, 0, true});
        if (!copy.notMade().empty())
        {
            GTEST_SKIP() << "the game cannot be run under a process limit here: " << copy.notMade();
        }
        PlinthAssetFile::EffectDescription sprite = content::SpriteEffect();
        sprite.variants[0].passes[0].shaders[0].passes[0].fragment.source =
            costlySpriteFragment(13, int(getpid() % 1000) * 3 + int(limit - tightest + 1));
        content::WriteEffectCluster(sprite, content(), "assets/GL/shaders/sprite.cgfx.plinth",
                                    PlinthAssetFile::ByteOrder::LITTLE);
        // A save folder of its own.
        const fs::path data = folder.path() / ("data_" + std::to_string(limit));
        Shared(data);
        std::vector<std::string> variables = environment();
        for (std::string& variable : variables)
        {
            if (variable.rfind("XDG_DATA_HOME=", 0) == 0)
            {
                variable = "XDG_DATA_HOME=" + data.string();
            }
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        GameDriver driver(folder.path() / ("gate_" + std::to_string(limit) + ".log"));
        const fs::path scriptPath =
            write("script_" + std::to_string(limit) + ".txt", driver.script(kDrivenFrames));
        // The GL driver's thread count is left out: under a limit the start
        // chooses it.
        GameProcess game(
            copy, content(), {"-script=" + scriptPath.string(), "-timestep=0.016666"},
            PlinthTest::EnvironmentWith(variables, {Plinth::PPlatform::kDriverThreadsVariable}),
            folder.path() / ("output_" + std::to_string(limit) + ".txt"));
        driver.drive(game, deadline);
        const int title = driver.waitForOneOf(
            {"Title: ready, no stored world", "Title: ready, the stored worlds were not listed"});
        if (title == -1)
        {
            const GameRun run = game.finish(deadline);
            if (run.status == PlinthTest::LimitedCopy::kNotMade)
            {
                GTEST_SKIP() << "the game cannot be run under a process limit here: "
                             << PlinthTest::NotMadeCause(run.output);
            }
            // Ended at once, naming the limit, what it leaves and the need.
            EXPECT_EQ(run.status, 1) << driver.failure() << "\n" << run.output;
            EXPECT_TRUE(
                inOrder(run.output, {"The process limit, " + limitText + ", leaves this user ",
                                     " more threads and processes, and the start needs "}))
                << run.output;
            EXPECT_EQ(run.output.find("Title: "), std::string::npos) << run.output;
            continue;
        }
        ++played;
        const std::string escape = kEscape;
        const bool stored = title == 0 && driver.press("n") &&
                            driver.waitForOneOf({"DONE - send in",
                                                 "Title: the new world could not be stored"}) == 0;
        // Back to the title, which lists the world, and quit from it.
        const bool ended = stored && driver.press(kEscape) &&
                           driver.waitFor("Title: ready, stored worlds listed") &&
                           driver.set({"KeyDown(" + escape + ")"});
        // A run that went wrong is ended at once.
        const GameRun run = game.finish(ended ? deadline : std::chrono::steady_clock::now());
        SCOPED_TRACE(run.output.substr(run.output.size() > 6000 ? run.output.size() - 6000 : 0));
        EXPECT_EQ(title, 0) << "the stored worlds were not listed";
        EXPECT_TRUE(stored) << "the new world was not stored: " << driver.failure();
        EXPECT_TRUE(ended) << driver.failure();
        EXPECT_EQ(run.status, 0);
        expectNoFaultIn(run.output);
        if (stored)
        {
            expectStoredWorldIsTheSeeds(data);
        }
    }
    EXPECT_GT(played, 0) << "no limit from " << tightest - 1 << " to " << tightest + 1 << " played";
}

// At the tightest process limit that plays, no room is left beside the
// start's own compile lane and compile process, and that process is held at
// its first compile (it stops itself there, as a debugger or a stop of its
// group would hold it) and for the rest of the run: no frame waits for it
// past its bound, so the title comes and frames go on while it is held, and
// a SIGTERM ends the game.
TEST_F(GameEndToEnd, AtTheTightestProcessLimitAHeldCompileProcessHoldsNoFrame)
{
    const rlim_t tightest = TightestProcessLimitThatPlays();
    PlinthTest::LimitedCopy copy({PlinthTest::CopyLimits::Who::OwnUser, tightest, 0, true});
    if (!copy.notMade().empty())
    {
        GTEST_SKIP() << "the game cannot be run under a process limit here: " << copy.notMade();
    }
    // The game linked into a folder of the test's own, beside a compile
    // program that says it is ready and stops itself at its first request.
    const fs::path programs = folder.path() / "programs";
    fs::create_directories(programs);
    std::error_code linked;
    fs::create_hard_link(gameProgram(), programs / "orevault", linked);
    if (linked)
    {
        fs::copy_file(gameProgram(), programs / "orevault");
    }
    fs::copy_file(OREVAULT_CG_COMPILER_STAND_IN, programs / Cgkit::kCompilerProgramName);
    PlinthTest::ScopedUmask mask(022);
    shareWithOtherUsers();
    Shared(folder.path() / "data");
    fs::permissions(programs / Cgkit::kCompilerProgramName, fs::perms::others_exec,
                    fs::perm_options::add);
    std::vector<std::string> variables = environment();
    variables.push_back("CGKIT_STAND_IN=stopped-once:" +
                        (folder.path() / "data" / "stopped-once").string());

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    GameDriver driver(folder.path() / "gate.log");
    const fs::path scriptPath = write("script.txt", driver.script(kDrivenFrames));
    GameProcess game(
        copy, content(), {"-script=" + scriptPath.string(), "-timestep=0.016666"},
        PlinthTest::EnvironmentWith(variables, {Plinth::PPlatform::kDriverThreadsVariable}),
        folder.path() / "output.txt", (programs / "orevault").string());
    driver.drive(game, deadline);
    const bool title = driver.waitFor("Title: ready, no stored world");
    const std::vector<pid_t> processes = CgkitTest::CompileProcesses(game.pid());
    // Frames go on, as fast as a frame goes once the run's wait is spent.
    driver.drive(game, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    const bool framesWent = title && driver.set({}) && driver.frames(60);
    // Held all the while, alone: stopped at its first request, once it has
    // waited for it, read it and run on to its stop.
    ASSERT_EQ(processes.size(), 1u);
    const CgkitTest::SettledState held = CgkitTest::WaitForSettledState(processes.front(), "SRD");
    EXPECT_EQ(held.state, 'T') << "the compile process is " << held.words();
    EXPECT_EQ(CgkitTest::CompileProcesses(game.pid()), processes);
    EXPECT_EQ(kill(game.pid(), SIGTERM), 0);
    const GameRun run = game.finish(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    SCOPED_TRACE(run.output.substr(run.output.size() > 6000 ? run.output.size() - 6000 : 0));
    EXPECT_TRUE(title) << driver.failure();
    EXPECT_TRUE(framesWent) << driver.failure();
    // Ended by the SIGTERM, by itself, and its compile process with it: out
    // of its stop, it runs its way to its end.
    EXPECT_EQ(run.status, 0);
    const CgkitTest::SettledState ended = CgkitTest::WaitForSettledState(processes.front(), "TRD");
    EXPECT_TRUE(CgkitTest::HasEnded(ended.state)) << "the compile process is " << ended.words();
    kill(processes.front(), SIGKILL);
    expectNoFaultIn(run.output);
}

}  // namespace
