// libFuzzer entry: loads outside bytes as a whole asset file into a cluster
// against the loader tests' classes, runs the set's post-load passes on what
// loads and destroys it. Any result is fine; reading or writing outside what
// the loader was given or allocated, or keeping memory, is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthPrint.h"
#include "PlinthSimdWidth.h"

using namespace Plinth;

namespace
{

// Reports are expected by the thousand; printing them would only slow the run.
class SilentSink : public PTTYCallback
{
public:
    void output(int, const char*) override {}
};

}  // namespace

// The SIMD width the loader's loops run at, in the run's log: the
// processor's widest, or the one PLINTH_SIMD_WIDTH forces.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::fprintf(stderr, "SIMD width: %s\n", GetSimdWidthName(GetSimdWidth()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SilentSink s_sink;
    static const bool s_prepared = []
    {
        GetTTYCallback() = &s_sink;
        LoaderTest::PrepareLoaderTests();
        return true;
    }();
    (void)s_prepared;
    // The cluster goes when loaded does, as LoadAssetFile's caller lets it go.
    const LoaderTest::Loaded loaded =
        LoaderTest::LoadBytes(std::vector<uint8_t>(data, data + size));
    if (loaded.cluster != nullptr && loaded.cluster->resolveAssetReferences() == PE_NO_ERROR)
    {
        loaded.cluster->fixInstancesAfterLoading();
    }
    return 0;
}
