// Loading a movie from disk whose 1 MB of compressed data inflates to 1 GiB,
// against the floor of any load: opening the file and reading its first 256
// bytes. The counter "ratio" is the load's time over that floor.
#include <Scaleform/GFx/Loader.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FlashkitTestSupport.h"

namespace
{

using namespace Scaleform;
using Clock = std::chrono::steady_clock;

// With 1024 runs of this size the movie carries 2^20 × 1024 = 2^30 bytes, 1 GiB, of zeros after
// its body.
constexpr std::size_t kZeroRun = 1 << 20;
constexpr std::size_t kZeroRuns = 1024;

// Compresses all of input in one deflate call with a full flush, so the output ends on a byte
// boundary and the compressor's history is reset; the next call's bytes then depend only on its
// own input. The 64 bytes over deflateBound leave room for the flush marker, and any error or
// unconsumed input aborts.
std::vector<std::uint8_t> deflateFlushed(z_stream& stream, const std::vector<std::uint8_t>& input)
{
    std::vector<std::uint8_t> output(deflateBound(&stream, uLong(input.size())) + 64);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = uInt(input.size());
    stream.next_out = output.data();
    stream.avail_out = uInt(output.size());
    if (deflate(&stream, Z_FULL_FLUSH) != Z_OK || stream.avail_in != 0)
    {
        std::abort();
    }
    // avail_out is what deflate left unwritten, so this trims the buffer to the bytes produced.
    output.erase(output.end() - std::ptrdiff_t(stream.avail_out), output.end());
    return output;
}

// A compressed movie of a 1920 x 1080 stage followed by 1 GiB of zeros. A full
// flush resets the compressor, so one deflated run of zeros stands for every
// run and the file is made without deflating a gigabyte.
std::vector<std::uint8_t> makeHugeCompressedMovie()
{
    // The plain movie's 8-byte header is dropped because the compressed file writes its own
    // uncompressed header and compresses only what follows it.
    const std::vector<std::uint8_t> plain = FlashkitTest::makeSwf();
    const std::vector<std::uint8_t> body(plain.begin() + 8, plain.end());
    // The total counts the 8 header bytes too and is stored in 32 bits; 8 + body + 1073741824
    // stays under 2^32 for any body smaller than about 3 GiB.
    const std::uint64_t inflated = 8 + body.size() + std::uint64_t(kZeroRun) * kZeroRuns;
    std::vector<std::uint8_t> file = {'C',
                                      'W',
                                      'S',
                                      plain[3],
                                      std::uint8_t(inflated),
                                      std::uint8_t(inflated >> 8),
                                      std::uint8_t(inflated >> 16),
                                      std::uint8_t(inflated >> 24)};
    // Zero-initialising leaves zalloc, zfree and opaque null, which deflateInit takes as zlib's
    // default allocator.
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
    {
        std::abort();
    }
    const std::vector<std::uint8_t> zeros(kZeroRun, 0);
    // The body is deflated first because the first deflate call also emits the zlib stream header,
    // which must come before any run.
    const std::vector<std::uint8_t> head = deflateFlushed(stream, body);
    const std::vector<std::uint8_t> run = deflateFlushed(stream, zeros);
    // A second run identical to the first proves that no history carries across the flush, so
    // repeating those bytes 1024 times inflates to 1024 runs of zeros.
    if (deflateFlushed(stream, zeros) != run)
    {
        std::abort();
    }
    deflateEnd(&stream);
    file.insert(file.end(), head.begin(), head.end());
    for (std::size_t i = 0; i < kZeroRuns; ++i)
    {
        file.insert(file.end(), run.begin(), run.end());
    }
    // A final empty stored block, then the checksum of everything inflated.
    file.insert(file.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    // The checksum of one run, combined below once per run with its length, gives the checksum of
    // the body followed by 1 GiB of zeros without hashing a gigabyte.
    const uLong runCheck = adler32(adler32(0, nullptr, 0), zeros.data(), uInt(zeros.size()));
    uLong check = adler32(adler32(0, nullptr, 0), body.data(), uInt(body.size()));
    for (std::size_t i = 0; i < kZeroRuns; ++i)
    {
        check = adler32_combine(check, runCheck, z_off_t(kZeroRun));
    }
    // zlib stores its Adler-32 trailer most significant byte first.
    file.insert(file.end(), {std::uint8_t(check >> 24), std::uint8_t(check >> 16),
                             std::uint8_t(check >> 8), std::uint8_t(check)});
    return file;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void BM_LoadCompressedMovieHeader(benchmark::State& state)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "flashkit-loader-bench.swf").string();
    // The file is built and written once, outside any timed part.
    const std::vector<std::uint8_t> bytes = makeHugeCompressedMovie();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        {
            std::abort();
        }
        std::fclose(file);
    }
    FlashkitTest::CountingAllocator allocator;
    {
        // Being declared first, the System is destroyed after the loader, zlib support and opener,
        // and the closing brace ends all of them before the file is removed.
        System system(MemoryHeap::HeapDesc{}, &allocator);
        Ptr<GFx::FileOpener> opener = Ptr<GFx::FileOpener>::Adopt(new GFx::FileOpener());
        Ptr<GFx::ZlibSupport> zlib = Ptr<GFx::ZlibSupport>::Adopt(new GFx::ZlibSupport());
        GFx::Loader loader(opener.GetPtr(), zlib.GetPtr());
        double loadTime = 0.0;
        double plainTime = 0.0;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            Ptr<GFx::MovieDef> def = Ptr<GFx::MovieDef>::Adopt(loader.CreateMovie(path.c_str()));
            const auto loaded = Clock::now();
            // The 1920 width can come only from the stage record inside the compressed data, so
            // this confirms the loader inflated it and did more than read the header.
            if (!def || def->GetWidth() != 1920.0f)
            {
                state.SkipWithError("the movie did not load");
                break;
            }
            // The floor: opening the file, reading 256 bytes and closing it, timed straight after
            // each load.
            const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            std::array<std::uint8_t, 256> first;
            benchmark::DoNotOptimize(::read(descriptor, first.data(), first.size()));
            ::close(descriptor);
            const auto end = Clock::now();
            loadTime += seconds(loaded - start);
            plainTime += seconds(end - loaded);
            // Only the load goes into the reported manual time; the floor is kept aside for the
            // ratio.
            state.SetIterationTime(seconds(loaded - start));
        }
        // A ratio of summed times, for example 50 µs of loading over 10 µs of floor gives 5.0; it
        // is 0 when no floor time was measured, as when the first load fails.
        state.counters["ratio"] = plainTime > 0.0 ? loadTime / plainTime : 0.0;
        state.counters["file_bytes"] = double(bytes.size());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadCompressedMovieHeader)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
