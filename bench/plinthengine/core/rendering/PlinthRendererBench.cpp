// Recording and playing frames through the renderer and the render thread on
// Mesa's software renderer: frames without state records, and frames of
// 10,000 state records (depth writes on and off, which reach GL through the
// state cache), against a plain memcpy of the same record bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "PlinthPrint.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"

using namespace Plinth;
using namespace Plinth::PRendering;

namespace
{

constexpr uint32_t kStateRecordsPerFrame = 10000;

class SilentSink : public PTTYCallback
{
public:
    void output(int, const char*) override {}
};

// The window, the render interface, the render thread and one renderer over
// the application's ring sizes, built once for every benchmark of the run.
struct Playback
{
    Playback()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        static SilentSink s_sink;
        GetTTYCallback() = &s_sink;
        window = std::make_unique<PlinthTest::GLTestContext>(64, 64);
        if (!window->isValid())
        {
            return;
        }
        {
            PRenderContextLock lock;
            const PWindowDescriptionGL description{window->window(), window->context()};
            if (PRenderInterfaceGL::getInstance().initialize(&description) != PE_NO_ERROR)
            {
                return;
            }
        }
        if (PRenderThread::getInstance().initialize() != PE_NO_ERROR)
        {
            return;
        }
        memory = static_cast<uint8_t*>(std::aligned_alloc(
            16,
            PRendererBase::GetRingMemorySize(kApplicationCaptureBytes, kApplicationCommandBytes)));
        ready = renderer.initialize(memory, kApplicationCaptureBytes, kApplicationCommandBytes) ==
                PE_NO_ERROR;
    }

    // Everything is let go before the window goes.
    ~Playback()
    {
        if (memory != nullptr)
        {
            renderer.terminate();
        }
        PRenderThread::getInstance().terminate();
        {
            PRenderContextLock lock;
            PRenderInterfaceGL::getInstance().terminate();
        }
        std::free(memory);
    }

    std::unique_ptr<PlinthTest::GLTestContext> window;
    uint8_t* memory = nullptr;
    PRenderer renderer;
    bool ready = false;
};

Playback& GetPlayback()
{
    static Playback s_playback;
    return s_playback;
}

// Seconds a memcpy of bytes takes, repeated count times into one buffer.
double TimeMemcpy(size_t bytes, int64_t count)
{
    std::vector<uint8_t> source(bytes, 0x5A);
    std::vector<uint8_t> destination(bytes);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < count; ++i)
    {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Records frames of recordsPerFrame state records, submitting each, and waits
// for the render thread to have played them all.
void RecordAndPlayFrames(benchmark::State& state, uint32_t recordsPerFrame)
{
    Playback& playback = GetPlayback();
    if (!playback.ready)
    {
        state.SkipWithError("no GL context for the render thread");
        return;
    }
    PRenderer& renderer = playback.renderer;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < recordsPerFrame; ++i)
        {
            if (renderer.recordCommand<PSetDepthWriteCommand>((i & 1) != 0) != PE_NO_ERROR)
            {
                state.SkipWithError("a state record was refused");
                return;
            }
        }
        if (renderer.submit() != PE_NO_ERROR)
        {
            state.SkipWithError("the frame was not handed over");
            return;
        }
    }
    renderer.flushAndSyncRenderThread();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t records = state.iterations() * int64_t(recordsPerFrame);
    state.SetItemsProcessed(records);
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (records > 0)
    {
        // The baseline: the same record bytes copied once, in this run.
        const double memcpySeconds =
            TimeMemcpy(size_t(recordsPerFrame) * sizeof(PRenderCommand), state.iterations());
        state.counters["memcpy_records_per_second"] = double(records) / memcpySeconds;
        // How many times longer recording and playing took than copying.
        state.counters["ratio_to_memcpy"] = seconds / memcpySeconds;
    }
}

void BM_RecordAndPlayEmptyFrames(benchmark::State& state)
{
    RecordAndPlayFrames(state, 0);
}
BENCHMARK(BM_RecordAndPlayEmptyFrames)->Unit(benchmark::kMicrosecond);

void BM_RecordAndPlayStateFrames(benchmark::State& state)
{
    RecordAndPlayFrames(state, kStateRecordsPerFrame);
}
BENCHMARK(BM_RecordAndPlayStateFrames)->Unit(benchmark::kMillisecond);

// The floor: the bytes of a frame's records copied with memcpy.
void BM_MemcpySameBytes(benchmark::State& state)
{
    const size_t bytes = size_t(kStateRecordsPerFrame) * sizeof(PRenderCommand);
    std::vector<uint8_t> source(bytes, 0x5A);
    std::vector<uint8_t> destination(bytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kStateRecordsPerFrame));
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
