// Start-up of the game as a user sees it: from the process's start to its
// first drawn title frame, beside a baseline program that opens an SDL window
// of the game's size and pixel format with its GL context and presents one
// cleared frame. Both run headless (offscreen video, dummy audio) as whole
// processes; each is timed up to the line it writes to stderr once its frame
// is drawn (the game's from an application script: four frames, then an
// Echo, then Quit). Reported beside the time and its ratio: the peak resident
// memory of both processes, the bytes of content the game loaded on its way
// to the title (the cluster and movie files its progress lines name), and
// memory_ratio, the game's peak over the baseline's peak plus that content;
// and the minor page faults of each whole run (faults, baseline_faults), each
// the first touch of a fresh page.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kGameMarker = "orevault-startup-bench: first title frame";
constexpr const char* kBaselineMarker = "first frame";

struct ProcessRun
{
    double secondsToMarker = 0.0;
    double peakResidentBytes = 0.0;
    double minorFaults = 0.0;
    std::string output;
    bool ok = false;
};

// Runs one program in folder with stderr (and stdout) read through a pipe,
// and times it from the spawn to the first line holding marker.
ProcessRun RunProcess(const std::vector<std::string>& arguments, const fs::path& folder,
                      const char* marker)
{
    ProcessRun run;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        return run;
    }

    bool markerSeen = false;
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = read(pipeEnds[0], buffer, sizeof(buffer));
        if (count <= 0)
        {
            break;
        }
        run.output.append(buffer, static_cast<size_t>(count));
        if (!markerSeen && run.output.find(marker) != std::string::npos)
        {
            markerSeen = true;
            run.secondsToMarker = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    close(pipeEnds[0]);

    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.peakResidentBytes = double(usage.ru_maxrss) * 1024.0;
    run.minorFaults = double(usage.ru_minflt);
    run.ok = markerSeen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The bytes of the files the game's progress lines say it loaded: cluster
// files ("loading assets/...") and movies ("moviepath=assets/...,").
double ContentBytes(const std::string& output, const fs::path& folder)
{
    double bytes = 0.0;
    auto addFile = [&](const std::string& path)
    {
        std::error_code error;
        const uintmax_t size = fs::file_size(folder / path, error);
        if (!error)
        {
            bytes += double(size);
        }
    };
    size_t position = 0;
    while ((position = output.find("loading assets/", position)) != std::string::npos)
    {
        position += std::string("loading ").size();
        const size_t end = output.find('\n', position);
        addFile(output.substr(position, end - position));
    }
    position = 0;
    while ((position = output.find("moviepath=", position)) != std::string::npos)
    {
        position += std::string("moviepath=").size();
        const size_t end = output.find_first_of(",\n", position);
        addFile(output.substr(position, end - position));
    }
    return bytes;
}

void StartUpToFirstTitleFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path home =
        fs::temp_directory_path() / ("orevault_startup_bench_" + std::to_string(getpid()));
    fs::create_directories(home);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    const fs::path script = home / "title.txt";
    std::ofstream(script) << "Frames(4)\nEcho(" << kGameMarker << ")\nQuit()\n";

    const fs::path buildFolder = OREVAULT_BUILD_FOLDER;
    const std::vector<std::string> game = {(buildFolder / "orevault").string(),
                                           "-script=" + script.string()};
    const std::vector<std::string> baseline = {OREVAULT_STARTUP_BASELINE};

    double baselineSeconds = 0.0;
    double gameSeconds = 0.0;
    double baselinePeak = 0.0;
    double gamePeak = 0.0;
    double content = 0.0;
    double baselineFaults = 0.0;
    double gameFaults = 0.0;
    for (auto _ : state)
    {
        const ProcessRun baselineRun = RunProcess(baseline, buildFolder, kBaselineMarker);
        const ProcessRun gameRun = RunProcess(game, buildFolder, kGameMarker);
        if (!baselineRun.ok || !gameRun.ok)
        {
            state.SkipWithError(!baselineRun.ok ? "the baseline program failed"
                                                : "the game did not reach its title frame");
            std::fprintf(stderr, "%s\n", (!baselineRun.ok ? baselineRun : gameRun).output.c_str());
            break;
        }
        baselineSeconds += baselineRun.secondsToMarker;
        gameSeconds += gameRun.secondsToMarker;
        baselineFaults += baselineRun.minorFaults;
        gameFaults += gameRun.minorFaults;
        baselinePeak = std::max(baselinePeak, baselineRun.peakResidentBytes);
        gamePeak = std::max(gamePeak, gameRun.peakResidentBytes);
        content = ContentBytes(gameRun.output, buildFolder);
        state.SetIterationTime(gameRun.secondsToMarker);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);

    if (state.iterations() != 0 && baselineSeconds > 0.0)
    {
        const double iterations = double(state.iterations());
        state.counters["baseline_us"] = baselineSeconds * 1e6 / iterations;
        state.counters["ratio"] = gameSeconds / baselineSeconds;
        state.counters["peak_MiB"] = gamePeak / (1024.0 * 1024.0);
        state.counters["baseline_peak_MiB"] = baselinePeak / (1024.0 * 1024.0);
        state.counters["content_MiB"] = content / (1024.0 * 1024.0);
        state.counters["memory_ratio"] = gamePeak / (baselinePeak + content);
        state.counters["faults"] = gameFaults / iterations;
        state.counters["baseline_faults"] = baselineFaults / iterations;
    }
}
BENCHMARK(StartUpToFirstTitleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
