/*
 * Tests how PAudioInterfaceFMOD starts and stops against the sound kit, using the kit's call
 * journal and the print capture. The tests cover the exact order of the start-up calls, the
 * version check, set-up that depends on the driver, and the single stereo retry when init fails.
 * They also cover the report made for each failing start-up or terminate step, terminate releasing
 * leftover sounds newest first, and routing the kit's memory through the caller's callbacks. The
 * parameterised suites take tables of cases, and NamePart turns call and driver names into legal
 * test names.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmod_errors.h>

#include "AudioTestSupport.h"
#include "PlinthError.h"
#include "support/ScopedVariable.h"

namespace
{

// A test name part from any text: letters and digits kept, the rest '_'.
std::string NamePart(const std::string& text)
{
    std::string name = text;
    for (char& c : name)
    {
        // The cast to unsigned char keeps isalnum defined for bytes above 127. For example,
        // "System::setOutput" becomes "System__setOutput" and "Audio by SigmaTel" becomes
        // "Audio_by_SigmaTel".
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

using namespace Plinth;
using namespace Plinth::PAudio;
using AudioTest::AudioFixture;
namespace Testing = Soundkit::Testing;

using AudioInterface = AudioFixture;

// This is the last entry of every successful start: listener 0 is set at the origin with zero
// velocity, facing (0,0,1) with (0,1,0) up.
const std::string kListenerReset =
    "EventSystem::set3DListenerAttributes 0 (0,0,0) (0,0,0) (0,0,1) (0,1,0)";
// This is the init entry as journalled by a default start. Several expectations use it as an
// anchor.
const std::string kInit = "EventSystem::init 64 0x9a (nil) 0x0";

TEST_F(AudioInterface, StartsInOrderAndStopsReleasingTheEventSystem)
{
    ASSERT_EQ(start(), PE_NO_ERROR);
    ASSERT_NE(Audio().getEventSystem(), nullptr);
    // Both getInstance calls return the same object, so the base interface is the FMOD one.
    EXPECT_EQ(&PAudioInterfaceFMOD::getInstance(), &Audio());
    // The order is: memory set-up, create, system object, version check, driver count, then caps,
    // speaker mode and info of driver 0, then init, media path and listener reset.
    const std::vector<std::string> started = {
        "FMOD_Memory_Initialize (nil) 0 (null) (null) (null) 0xffffffff",
        "FMOD_EventSystem_Create",
        "EventSystem::getSystemObject",
        "System::getVersion",
        "System::getNumDrivers",
        "System::getDriverCaps 0",
        "System::setSpeakerMode 2",
        "System::getDriverInfo 0 256",
        kInit,
        "EventSystem::setMediaPath (null)",
        kListenerReset,
    };
    EXPECT_EQ(Testing::Journal(), started);
    // A driver was present, so the kit ends up on a real output device rather than silence.
    EXPECT_EQ(Testing::GetOutput(system()), Testing::Output::Device);

    Testing::ClearJournal();
    ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);
    // Terminate looks up the master sound group and its sound count. With no sounds there is no
    // getSound or Sound::release before the event system is released.
    const std::vector<std::string> stopped = {
        "EventSystem::getSystemObject",
        "System::getMasterSoundGroup",
        "SoundGroup::getNumSounds",
        "EventSystem::release",
    };
    EXPECT_EQ(Testing::Journal(), stopped);
    EXPECT_EQ(Audio().getEventSystem(), nullptr);
    EXPECT_EQ(Testing::LiveObjectCount(), 0);

    // Once stopped, terminate does nothing.
    Testing::ClearJournal();
    EXPECT_EQ(Audio().terminate(), PE_NO_ERROR);
    EXPECT_TRUE(Testing::Journal().empty());
    EXPECT_TRUE(m_print.all().empty());
}

TEST_F(AudioInterface, TheMediaPathIsKeptAndHandedToTheEventSystem)
{
    ASSERT_EQ(Audio().initialize(PAudioMemoryCallbacks{}, "assets/audio"), PE_NO_ERROR);
    EXPECT_STREQ(Audio().getMediaPath().c_str(), "assets/audio");
    EXPECT_TRUE(JournalHas("EventSystem::setMediaPath assets/audio"));
    ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);

    ASSERT_EQ(start(), PE_NO_ERROR);
    // A later start with a null path clears the path; the one from the earlier run is not kept.
    EXPECT_EQ(Audio().getMediaPath().c_str(), nullptr);
}

struct VersionCase
{
    unsigned int version;
    PResult result;
};

class AudioInterfaceVersion : public AudioFixture, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(AudioInterfaceVersion, OlderKitsAreRefused)
{
    // The version is set before start, so the check sees it on the first call.
    Testing::SetVersion(GetParam().version);
    EXPECT_EQ(start(), GetParam().result);
    if (GetParam().result == PE_NO_ERROR)
    {
        EXPECT_TRUE(m_print.all().empty());
        return;
    }
    char expected[128];
    // %08x pads the version to eight hex digits, so 0x4441F is printed as 0x0004441f.
    std::snprintf(expected, sizeof(expected),
                  "You are using an old version of FMOD(R) (0x%08x). This program requires "
                  "0x00044420",
                  GetParam().version);
    EXPECT_TRUE(m_print.contains(3, expected)) << m_print.all();
    // The refused event system stays until terminate releases it.
    EXPECT_NE(Audio().getEventSystem(), nullptr);
    EXPECT_FALSE(JournalHas("System::getNumDrivers"));
}

// 0x4441F is one below 0x44420 and is refused, while 0x44420 itself passes, so the bound is
// inclusive.
INSTANTIATE_TEST_SUITE_P(Versions, AudioInterfaceVersion,
                         ::testing::Values(VersionCase{0x4441F, PE_UNKNOWN_ERROR},
                                           VersionCase{0, PE_UNKNOWN_ERROR},
                                           VersionCase{0x44420, PE_NO_ERROR},
                                           VersionCase{0x44464, PE_NO_ERROR}),
                         [](const auto& info)
                         {
                             char name[16];
                             // For example, 0x4441F gives "x4441f" and 0 gives "x00000"; either
                             // fits in the 16-byte buffer.
                             std::snprintf(name, sizeof(name), "x%05x", info.param.version);
                             return std::string(name);
                         });

TEST_F(AudioInterface, WithoutDriversTheOutputIsSilentAndStartUpSucceeds)
{
    Testing::SetDrivers({});
    ASSERT_EQ(start(), PE_NO_ERROR);
    // With no drivers, one setOutput call replaces the caps, speaker mode and info calls made for
    // driver 0.
    EXPECT_EQ(JournalFrom("System::getNumDrivers"),
              (std::vector<std::string>{"System::getNumDrivers", "System::setOutput 2", kInit,
                                        "EventSystem::setMediaPath (null)", kListenerReset}));
    EXPECT_EQ(Testing::GetOutput(system()), Testing::Output::Silent);
}

TEST_F(AudioInterface, OnTheMachinesOwnOutputItStartsWithOrWithoutADevice)
{
    // Reset drops the fixture's driver list, so the kit uses the machine's output as chosen by
    // SDL_AUDIODRIVER. That is the dummy driver set in SetUp.
    Testing::Reset();
    {
        ASSERT_EQ(start(), PE_NO_ERROR);
        EXPECT_EQ(Testing::GetOutput(system()), Testing::Output::Device);
        ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);
    }
    {
        // An audio driver that does not exist: no device at all.
        const PlinthTest::ScopedVariable noDriver("SDL_AUDIODRIVER", "no-such-audio-driver");
        ASSERT_EQ(start(), PE_NO_ERROR);
        EXPECT_EQ(Testing::GetOutput(system()), Testing::Output::Silent);
        ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);
    }
}

struct DriverCase
{
    const char* name;
    FMOD_CAPS caps;
    FMOD_SPEAKERMODE speakerMode;
    // Set-up calls after the driver's speaker mode, up to init.
    std::vector<std::string> setup;
};

class AudioInterfaceDriver : public AudioFixture, public ::testing::WithParamInterface<DriverCase>
{
};

TEST_P(AudioInterfaceDriver, DriverSettingsFollowItsCapabilitiesAndName)
{
    Testing::SetDrivers({{GetParam().name, GetParam().caps, GetParam().speakerMode}});
    ASSERT_EQ(start(), PE_NO_ERROR);
    std::vector<std::string> expected = GetParam().setup;
    expected.push_back(kInit);
    std::vector<std::string> journal = JournalFrom("System::getDriverCaps");
    // The journal is cut to the expected length, so the media path and listener calls after init
    // are ignored.
    journal.resize(std::min(journal.size(), expected.size()));
    EXPECT_EQ(journal, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, AudioInterfaceDriver,
    ::testing::Values(
        // A plain driver keeps the kit's buffer and format; its speaker mode is used.
        DriverCase{
            "Realtek HD Audio",
            FMOD_CAPS_NONE,
            FMOD_SPEAKERMODE_5POINT1,
            {"System::getDriverCaps 0", "System::setSpeakerMode 5", "System::getDriverInfo 0 256"}},
        // An emulated driver gets 10 buffers of 1,024 samples.
        DriverCase{"Emulated",
                   FMOD_CAPS_HARDWARE_EMULATED,
                   FMOD_SPEAKERMODE_STEREO,
                   {"System::getDriverCaps 0", "System::setSpeakerMode 2",
                    "System::setDSPBufferSize 1024 10", "System::getDriverInfo 0 256"}},
        // A SigmaTel driver, anywhere in the name, gets the 48 kHz float format.
        DriverCase{"Audio by SigmaTel",
                   FMOD_CAPS_NONE,
                   FMOD_SPEAKERMODE_QUAD,
                   {"System::getDriverCaps 0", "System::setSpeakerMode 3",
                    "System::getDriverInfo 0 256", "System::setSoftwareFormat 48000 5 0 0 1"}},
        DriverCase{"sigmatel lower case",
                   FMOD_CAPS_NONE,
                   FMOD_SPEAKERMODE_STEREO,
                   {"System::getDriverCaps 0", "System::setSpeakerMode 2",
                    "System::getDriverInfo 0 256"}}),
    [](const auto& info) { return NamePart(info.param.name); });

TEST_F(AudioInterface, AnOutputBufferFailureIsRetriedOnceInStereo)
{
    Testing::SetDrivers({{"Surround", FMOD_CAPS_NONE, FMOD_SPEAKERMODE_7POINT1}});
    // Only the first init fails. The interface then sets speaker mode 2, as a stereo driver
    // journals it, and calls init again. That second init succeeds, so start reports no error and
    // prints nothing.
    Testing::FailCall("EventSystem::init", FMOD_ERR_OUTPUT_CREATEBUFFER);
    ASSERT_EQ(start(), PE_NO_ERROR);
    EXPECT_EQ(JournalFrom(kInit),
              (std::vector<std::string>{kInit, "System::setSpeakerMode 2", kInit,
                                        "EventSystem::setMediaPath (null)", kListenerReset}));
    EXPECT_TRUE(m_print.all().empty());
}

TEST_F(AudioInterface, OnlyOneStereoRetryAndNoneForOtherFailures)
{
    // Two queued init failures make the retried init fail too, and start gives up after this one
    // retry.
    Testing::FailCall("EventSystem::init", FMOD_ERR_OUTPUT_CREATEBUFFER);
    Testing::FailCall("EventSystem::init", FMOD_ERR_OUTPUT_CREATEBUFFER);
    EXPECT_EQ(start(), PE_UNKNOWN_ERROR);
    EXPECT_EQ(JournalFrom(kInit),
              (std::vector<std::string>{kInit, "System::setSpeakerMode 2", kInit}));
    EXPECT_TRUE(m_print.contains(
        3, "FMOD(R) Error 56 (" + std::string(FMOD_ErrorString(FMOD_ERR_OUTPUT_CREATEBUFFER)) +
               ") initializing event system"));
    ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);

    // Reset also clears the driver list, so the stereo driver is set again before the second half
    // of the test.
    Testing::Reset();
    Testing::SetDrivers(AudioTest::StereoDriver());
    Testing::FailCall("EventSystem::init", FMOD_ERR_OUTPUT_INIT);
    EXPECT_EQ(start(), PE_UNKNOWN_ERROR);
    // Any other init failure is reported at once, without a stereo retry.
    EXPECT_EQ(JournalFrom(kInit), std::vector<std::string>{kInit});
}

struct StartupFailure
{
    const char* call;
    // This is how many calls of that name pass before the injected failure.
    int skip;
    // Set-up that makes the step run: no drivers, or a SigmaTel driver with
    // emulated hardware (every optional step).
    bool withoutDrivers;
    // An output buffer failure of init first, for the stereo retry's step.
    bool failInitFirst;
    const char* expected;
};

class AudioInterfaceStartupFailure : public AudioFixture,
                                     public ::testing::WithParamInterface<StartupFailure>
{
};

TEST_P(AudioInterfaceStartupFailure, EachStepReportsItsFailureAndTerminateStillCleansUp)
{
    const StartupFailure& step = GetParam();
    // With no drivers, setOutput runs. With an emulated SigmaTel driver, both optional steps run:
    // setDSPBufferSize and setSoftwareFormat.
    if (step.withoutDrivers)
    {
        Testing::SetDrivers({});
    }
    else
    {
        Testing::SetDrivers({{"SigmaTel", FMOD_CAPS_HARDWARE_EMULATED, FMOD_SPEAKERMODE_STEREO}});
    }
    if (step.failInitFirst)
    {
        Testing::FailCall("EventSystem::init", FMOD_ERR_OUTPUT_CREATEBUFFER);
    }
    // The failure code is the same for every step; only the call and the skip count change.
    Testing::FailCall(step.call, FMOD_ERR_MEMORY, step.skip);

    EXPECT_EQ(start(), PE_UNKNOWN_ERROR);
    const std::string memory = FMOD_ErrorString(FMOD_ERR_MEMORY);
    std::string expected = step.expected;
    const size_t text = expected.find("%s");
    if (text != std::string::npos)
    {
        // The kit's text for FMOD_ERR_MEMORY replaces the %s. The Memory_Initialize row has no %s
        // and is used as written.
        expected.replace(text, 2, memory);
    }
    EXPECT_TRUE(m_print.contains(3, expected)) << m_print.all();
    const std::string lastError = PError::GetLastError();
    EXPECT_NE(lastError.find("core\\audio\\fmod\\PlinthAudioInterfaceFMOD("), std::string::npos)
        << lastError;
    // A failure in Memory_Initialize is reported from initialize itself, and every later step is
    // reported from mainInit.
    EXPECT_NE(lastError.find(std::string(step.call) == "FMOD_Memory_Initialize"
                                 ? "Plinth::PAudio::PAudioInterfaceFMOD::initialize: "
                                 : "Plinth::PAudio::PAudioInterfaceFMOD::mainInit: "),
              std::string::npos)
        << lastError;
    // Start stops at the first failing step, so exactly one line is printed.
    EXPECT_EQ(m_print.lines().size(), 1u) << m_print.all();
    // The fixture's terminate releases whatever was made.
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AudioInterfaceStartupFailure,
    ::testing::Values(StartupFailure{"FMOD_Memory_Initialize", 0, false, false,
                                     "FMOD(R) Error 43 calling Memory_Initialize()"},
                      StartupFailure{"FMOD_EventSystem_Create", 0, false, false,
                                     "FMOD(R) Error 43 (%s) calling EventSystem_Create()"},
                      StartupFailure{"EventSystem::getSystemObject", 0, false, false,
                                     "FMOD(R) Error 43 (%s) getting system object"},
                      StartupFailure{"System::getVersion", 0, false, false,
                                     "FMOD(R) Error 43 (%s) getting system version"},
                      StartupFailure{"System::getNumDrivers", 0, false, false,
                                     "FMOD(R) Error 43 (%s) getting number of drivers"},
                      StartupFailure{"System::setOutput", 0, true, false,
                                     "FMOD(R) Error 43 (%s) setting output to no sound"},
                      StartupFailure{"System::getDriverCaps", 0, false, false,
                                     "FMOD(R) Error 43 (%s) getting driver capabilities"},
                      StartupFailure{"System::setSpeakerMode", 0, false, false,
                                     "FMOD(R) Error 43 (%s) setting speaker mode"},
                      StartupFailure{
                          "System::setDSPBufferSize", 0, false, false,
                          "FMOD(R) Error 43 (%s) setting DSP buffer size for hardware emulation"},
                      StartupFailure{"System::getDriverInfo", 0, false, false,
                                     "FMOD(R) Error 43 (%s) getting driver information"},
                      StartupFailure{"System::setSoftwareFormat", 0, false, false,
                                     "FMOD(R) Error 43 (%s) setting software format"},
                      StartupFailure{"System::setSpeakerMode", 1, false, true,
                                     "FMOD(R) Error 43 (%s) setting speaker mode to stereo output"},
                      StartupFailure{"EventSystem::init", 0, false, false,
                                     "FMOD(R) Error 43 (%s) initializing event system"},
                      StartupFailure{"EventSystem::setMediaPath", 0, false, false,
                                     "FMOD(R) Error 43 (%s) setting media directory"},
                      StartupFailure{"EventSystem::set3DListenerAttributes", 0, false, false,
                                     "FMOD(R) Error 43 (%s) resetting listener position"}),
    [](const auto& info)
    { return NamePart(info.param.call) + (info.param.skip != 0 ? "_again" : ""); });

TEST_F(AudioInterface, TerminateReleasesSoundsNewestFirstAndGoesOnPastAFailure)
{
    ASSERT_EQ(start(), PE_NO_ERROR);
    for (int i = 0; i < 3; ++i)
    {
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(Testing::CreateSound(system(), &sound), FMOD_OK);
    }
    Testing::ClearJournal();
    // A skip of 1 lets the first release through. Releases run from the newest sound down, so the
    // one that fails is sound #1.
    Testing::FailCall("Sound::release", FMOD_ERR_INVALID_HANDLE, 1);
    EXPECT_EQ(Audio().terminate(), PE_NO_ERROR);
    const std::vector<std::string> expected = {
        "EventSystem::getSystemObject",
        "System::getMasterSoundGroup",
        "SoundGroup::getNumSounds",
        "SoundGroup::getSound 2",
        "Sound::release #2",
        "SoundGroup::getSound 1",
        "Sound::release #1",
        "SoundGroup::getSound 0",
        "Sound::release #0",
        "EventSystem::release",
    };
    // Terminate reads the count, then for each index from count−1 down to 0 it fetches that sound
    // and releases it. After the failed release of #1 it goes on to #0 and to the event system.
    EXPECT_EQ(Testing::Journal(), expected);
    EXPECT_TRUE(m_print.contains(3, "FMOD(R) Error 36 releasing sound[1]")) << m_print.all();
    // Terminate still returns PE_NO_ERROR; the failed release is only reported, in a single
    // printed line.
    EXPECT_EQ(m_print.lines().size(), 1u) << m_print.all();
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("Plinth::PAudio::PAudioInterfaceFMOD::terminate: "),
              std::string::npos);
    EXPECT_EQ(Testing::LiveObjectCount(), 0);
}

TEST_F(AudioInterface, ASoundThatCannotBeFetchedIsReportedAndSkipped)
{
    ASSERT_EQ(start(), PE_NO_ERROR);
    FMOD::Sound* sounds[2] = {};
    for (FMOD::Sound*& sound : sounds)
    {
        ASSERT_EQ(Testing::CreateSound(system(), &sound), FMOD_OK);
    }
    // The first getSound call is for index 1, the newest sound. It fails and is reported, and
    // index 1 is skipped without a release.
    Testing::FailCall("SoundGroup::getSound", FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Audio().terminate(), PE_NO_ERROR);
    EXPECT_TRUE(m_print.contains(3, "FMOD(R) Error 37 getting sound[1]"));
    EXPECT_TRUE(JournalHas("Sound::release #0"));
    EXPECT_FALSE(JournalHas("Sound::release #1"));
}

struct TerminateFailure
{
    const char* call;
    const char* expected;
};

class AudioInterfaceTerminateFailure : public AudioFixture,
                                       public ::testing::WithParamInterface<TerminateFailure>
{
};

TEST_P(AudioInterfaceTerminateFailure, KeepsTheEventSystemForALaterTry)
{
    ASSERT_EQ(start(), PE_NO_ERROR);
    FMOD::EventSystem* eventSystem = Audio().getEventSystem();
    Testing::FailCall(GetParam().call, FMOD_ERR_INVALID_HANDLE);
    // Each failure here comes before the event system is released, so terminate returns
    // PE_UNKNOWN_ERROR and keeps the event system.
    EXPECT_EQ(Audio().terminate(), PE_UNKNOWN_ERROR);
    EXPECT_TRUE(m_print.contains(3, GetParam().expected)) << m_print.all();
    EXPECT_EQ(Audio().getEventSystem(), eventSystem);
    // The injected failure fires once, so the second terminate gets through and releases
    // everything.
    EXPECT_EQ(Audio().terminate(), PE_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AudioInterfaceTerminateFailure,
    ::testing::Values(
        TerminateFailure{"EventSystem::getSystemObject",
                         "FMOD(R) Error 36 getting system object()"},
        TerminateFailure{"System::getMasterSoundGroup",
                         "FMOD(R) Error 36 getting master sound group"},
        TerminateFailure{"SoundGroup::getNumSounds", "FMOD(R) Error 36 get number of sounds"},
        TerminateFailure{"EventSystem::release", "FMOD(R) Error 36 releasing event system"}),
    [](const auto& info) { return NamePart(info.param.call); });

// Engine-side callbacks that count what the kit asks of them.
template <int Heap>
struct CountingHeap
{
    // The template parameter gives each instantiation its own counters, so CountingHeap<1> and
    // CountingHeap<2> count separately.
    static inline int allocations = 0;
    static inline int reallocations = 0;
    static inline int outstanding = 0;

    static void* Allocate(uint32_t size, uint32_t, const char*)
    {
        ++allocations;
        ++outstanding;
        return std::malloc(size);
    }
    static void* Reallocate(void* block, uint32_t size, uint32_t, const char*)
    {
        ++reallocations;
        // A realloc of a null block makes a new block, so only that case adds to the outstanding
        // count.
        outstanding += block == nullptr ? 1 : 0;
        return std::realloc(block, size);
    }
    static void Free(void* block, uint32_t, const char*)
    {
        --outstanding;
        std::free(block);
    }
    static PAudioMemoryCallbacks Callbacks()
    {
        // The counters are zeroed each time callbacks are handed out, so every test counts from
        // zero.
        allocations = reallocations = outstanding = 0;
        return {Allocate, Reallocate, Free};
    }
};

TEST_F(AudioInterface, KitMemoryGoesThroughTheCallersCallbacks)
{
    using Heap = CountingHeap<0>;
    ASSERT_EQ(Audio().initialize(Heap::Callbacks(), nullptr), PE_NO_ERROR);
    // The journal shows the kit's memory set-up receiving the three caller callbacks in place of
    // the nulls of a default start.
    EXPECT_TRUE(JournalHas("FMOD_Memory_Initialize (nil) 0 alloc realloc free 0xffffffff"));
    EXPECT_GT(Heap::allocations, 0);
    // Creating eight sounds is expected to grow kit memory far enough to call Reallocate at least
    // once.
    for (int i = 0; i < 8; ++i)
    {
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(Testing::CreateSound(system(), &sound), FMOD_OK);
    }
    EXPECT_GT(Heap::reallocations, 0);
    ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);
    // Every block taken during the run has been given back by the time terminate returns.
    EXPECT_EQ(Heap::outstanding, 0);
}

TEST_F(AudioInterface, StartingAgainWhileRunningFailsAndLeavesTheFirstCallbacksInPlace)
{
    using First = CountingHeap<1>;
    using Second = CountingHeap<2>;
    ASSERT_EQ(Audio().initialize(First::Callbacks(), nullptr), PE_NO_ERROR);
    FMOD::EventSystem* running = Audio().getEventSystem();

    // A second initialize while running fails at the memory set-up step, before anything that
    // would touch the running event system.
    EXPECT_EQ(Audio().initialize(Second::Callbacks(), nullptr), PE_UNKNOWN_ERROR);
    EXPECT_TRUE(m_print.contains(3, "FMOD(R) Error 32 calling Memory_Initialize()"));
    EXPECT_EQ(Audio().getEventSystem(), running);

    // Blocks made through the first callbacks go back to them.
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(Testing::CreateSound(system(), &sound), FMOD_OK);
    ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);
    EXPECT_EQ(First::outstanding, 0);
    // Second::Callbacks() zeroed Second's counters, and they stay at zero: the rejected callbacks
    // were never called.
    EXPECT_EQ(Second::allocations, 0);
    EXPECT_EQ(Second::outstanding, 0);
}

}  // namespace
