/*
 * Shared fixture code for the audio tests. SetUp points SDL at its dummy driver, clears the sound
 * kit and gives it one stereo driver. TearDown stops the interface, checks that no kit object is
 * left, and hands the kit's memory back to its own allocator. The helpers start the interface,
 * fetch the running low-level system, and search the kit's call journal.
 */
#include "AudioTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace AudioTest
{

namespace Testing = Soundkit::Testing;

std::vector<Testing::Driver> StereoDriver()
{
    return {{"Speakers", FMOD_CAPS_NONE, FMOD_SPEAKERMODE_STEREO}};
}

void AudioFixture::SetUp()
{
    // Never the machine's own sound card, whatever the test runner's
    // environment says.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Reset comes first, so the stereo driver set next is the only one the kit sees. Tests that
    // need other drivers set them again after SetUp.
    Testing::Reset();
    Testing::SetDrivers(StereoDriver());
}

void AudioFixture::TearDown()
{
    Testing::Reset();
    // Terminate must succeed and leave no event system and no live kit object, so a test that
    // leaks a kit object fails here.
    EXPECT_EQ(Audio().terminate(), Plinth::PE_NO_ERROR);
    EXPECT_EQ(Audio().getEventSystem(), nullptr);
    EXPECT_EQ(Testing::LiveObjectCount(), 0);
    // Memory back to the kit's own for the next test.
    EXPECT_EQ(FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL),
              FMOD_OK);
}

Plinth::PResult AudioFixture::start()
{
    return Audio().initialize(Plinth::PAudio::PAudioMemoryCallbacks{}, nullptr);
}

FMOD::System* AudioFixture::system()
{
    FMOD::System* system = nullptr;
    // Null is returned when the interface is not running, and also when getSystemObject fails,
    // after the expectation has recorded the failure.
    if (Audio().getEventSystem() != nullptr)
    {
        EXPECT_EQ(Audio().getEventSystem()->getSystemObject(&system), FMOD_OK);
    }
    return system;
}

std::vector<std::string> AudioFixture::JournalFrom(const std::string& prefix)
{
    const std::vector<std::string> journal = Testing::Journal();
    const auto first =
        std::find_if(journal.begin(), journal.end(),
                     [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    return {first, journal.end()};
}

bool AudioFixture::JournalHas(const std::string& entry)
{
    const std::vector<std::string> journal = Testing::Journal();
    // This needs an exact match of a whole entry, unlike the prefix test in JournalFrom.
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

}  // namespace AudioTest
