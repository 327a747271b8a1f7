/*
 * Exercises the testing build of the sound library through FMOD's event-system API, plus hooks
 * from Soundkit::Testing that set versions and drivers, inject failures, read the call journal and
 * count live objects. The fixture creates one event system per test and reaches the low-level
 * system it owns through getSystemObject. TearDown releases the event system and then requires
 * that no library object is still alive. Testing::Reset runs in both SetUp and TearDown, so
 * drivers, versions, injected failures and journal entries from one test never reach the next.
 * CountingHeap supplies the memory callbacks for the test that installs its own allocator.
 */
#include <gtest/gtest.h>

#include <fmod_errors.h>
#include <soundkit_testing.h>
#include <fmod_event.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedVariable.h"
#include "support/TimeLimit.h"

namespace Testing = Soundkit::Testing;

namespace
{

// A test that calls create owns m_eventSystem until TearDown. A test that releases the event
// system itself must set m_eventSystem back to nullptr, because a second release returns
// FMOD_ERR_INVALID_HANDLE and would fail TearDown's check.
class SoundkitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Never the machine's own sound card, whatever the test runner's
        // environment says.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Clears any library state left earlier in this process before the test creates its first
        // object.
        Testing::Reset();
    }
    void TearDown() override
    {
        // Tests that released the event system themselves have nulled the pointer, so only a live
        // event system is released here.
        if (m_eventSystem != nullptr)
        {
            EXPECT_EQ(m_eventSystem->release(), FMOD_OK);
        }
        // Releasing the event system must take every sound, group and project with it, so any
        // object still counted here fails the test.
        EXPECT_EQ(Testing::LiveObjectCount(), 0);
        // Reset again so that failures or drivers injected by a test that stopped early do not
        // reach the next test.
        Testing::Reset();
    }

    // Creates the event system, keeps it for TearDown and returns the low-level system it owns. It
    // uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void. If a step fails, system stays nullptr and the calling test fails at its
    // first use of it.
    FMOD::System* create()
    {
        EXPECT_EQ(FMOD_EventSystem_Create(&m_eventSystem), FMOD_OK);
        FMOD::System* system = nullptr;
        EXPECT_EQ(m_eventSystem->getSystemObject(&system), FMOD_OK);
        return system;
    }

    // Set by create. Released in TearDown unless the test has already released it and reset the
    // pointer to nullptr.
    FMOD::EventSystem* m_eventSystem = nullptr;
};

// Memory callbacks for FMOD_Memory_Initialize that forward to malloc, realloc and free and count
// each call. The counters are static because the library takes plain function pointers, and atomic
// so the counts stay exact even if the callbacks run on several threads.
struct CountingHeap
{
    static inline std::atomic<int> allocations{0};
    static inline std::atomic<int> reallocations{0};
    static inline std::atomic<int> frees{0};
    // Blocks handed out and not yet given back.
    static inline std::atomic<int> outstanding{0};

    // The memory type and source-string parameters are not used; they are there only to match the
    // callback signature.
    static void* Allocate(unsigned int size, FMOD_MEMORY_TYPE, const char*)
    {
        ++allocations;
        ++outstanding;
        return std::malloc(size);
    }
    static void* Reallocate(void* block, unsigned int size, FMOD_MEMORY_TYPE, const char*)
    {
        ++reallocations;
        // A realloc of a null block is a fresh allocation, so it adds one outstanding block.
        // Resizing an existing block leaves the count unchanged.
        outstanding += block == nullptr ? 1 : 0;
        return std::realloc(block, size);
    }
    static void Free(void* block, FMOD_MEMORY_TYPE, const char*)
    {
        ++frees;
        // This balances the increment made in Allocate, or in Reallocate of a null block.
        // outstanding returns to 0 only when every block handed out has been freed.
        --outstanding;
        std::free(block);
    }
    // The counters are static and would otherwise carry counts from an earlier test, so a test
    // calls Clear before it installs the callbacks.
    static void Clear()
    {
        allocations = 0;
        reallocations = 0;
        frees = 0;
        outstanding = 0;
    }
};

}  // namespace

// The library reports FMOD_VERSION until Testing::SetVersion overrides it. The override shows
// through the same system object without recreating it, and a null out-pointer is rejected.
TEST_F(SoundkitTest, ReportsItsVersionOrTheOneTestsSet)
{
    FMOD::System* system = create();
    unsigned int version = 0;
    ASSERT_EQ(system->getVersion(&version), FMOD_OK);
    EXPECT_EQ(version, unsigned(FMOD_VERSION));
    Testing::SetVersion(0x4441F);
    ASSERT_EQ(system->getVersion(&version), FMOD_OK);
    EXPECT_EQ(version, 0x4441Fu);
    EXPECT_EQ(system->getVersion(nullptr), FMOD_ERR_INVALID_PARAM);
}

// With the dummy audio driver forced in SetUp, the library reports exactly one driver: no caps,
// stereo speaker mode and a non-empty name.
TEST_F(SoundkitTest, DummyDeviceIsOneStereoDriverAndOpensAsADevice)
{
    FMOD::System* system = create();
    int count = 0;
    ASSERT_EQ(system->getNumDrivers(&count), FMOD_OK);
    ASSERT_EQ(count, 1);
    // The start values differ from the expected results, so matching results prove that
    // getDriverCaps wrote both outputs.
    FMOD_CAPS caps = 0xFFFF;
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    ASSERT_EQ(system->getDriverCaps(0, &caps, nullptr, &mode), FMOD_OK);
    EXPECT_EQ(caps, unsigned(FMOD_CAPS_NONE));
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO);
    char name[256] = {};
    ASSERT_EQ(system->getDriverInfo(0, name, sizeof(name), nullptr), FMOD_OK);
    EXPECT_GT(std::strlen(name), 0u);

    // With a driver present, init opens the device output. update then succeeds because the system
    // is now initialised.
    ASSERT_EQ(m_eventSystem->init(64, 0x9A, nullptr), FMOD_OK);
    EXPECT_EQ(Testing::GetOutput(system), Testing::Output::Device);
    EXPECT_EQ(system->update(), FMOD_OK);
}

TEST_F(SoundkitTest, MachineWithoutAudioHasNoDriversAndOnlyTheSilentOutput)
{
    // Points the driver variable at a name that no audio backend answers to, so the library finds
    // no drivers at all.
    const PlinthTest::ScopedVariable noDriver("SDL_AUDIODRIVER", "no-such-audio-driver");
    FMOD::System* system = create();
    int count = -1;
    ASSERT_EQ(system->getNumDrivers(&count), FMOD_OK);
    EXPECT_EQ(count, 0);
    // With zero drivers, even index 0 is out of range.
    EXPECT_EQ(system->getDriverCaps(0, nullptr, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
    // The default output needs a driver, so init fails and no output is open afterwards.
    EXPECT_EQ(m_eventSystem->init(64, 0, nullptr), FMOD_ERR_OUTPUT_INIT);
    EXPECT_EQ(Testing::GetOutput(system), Testing::Output::None);

    // Choosing the no-sound output before init lets init succeed without any driver, and the
    // silent output is what opens.
    ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
    ASSERT_EQ(m_eventSystem->init(64, 0, nullptr), FMOD_OK);
    EXPECT_EQ(Testing::GetOutput(system), Testing::Output::Silent);
}

// Testing::SetDrivers replaces the driver list the library reports. Caps and speaker mode come
// back exactly as set, and a driver name is cut to fit the caller's buffer.
TEST_F(SoundkitTest, DriversFromTestsReplaceTheMachinesAndNamesAreCut)
{
    Testing::SetDrivers({{"SigmaTel High Definition Audio", FMOD_CAPS_HARDWARE_EMULATED,
                          FMOD_SPEAKERMODE_5POINT1}});
    FMOD::System* system = create();
    FMOD_CAPS caps = 0;
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
    ASSERT_EQ(system->getDriverCaps(0, &caps, nullptr, &mode), FMOD_OK);
    EXPECT_EQ(caps, unsigned(FMOD_CAPS_HARDWARE_EMULATED));
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_5POINT1);
    // Nine bytes hold eight characters plus the terminator. Filling the buffer with 'x' shows that
    // the library itself wrote the terminator after the first eight characters of the name.
    char name[9];
    std::memset(name, 'x', sizeof(name));
    ASSERT_EQ(system->getDriverInfo(0, name, sizeof(name), nullptr), FMOD_OK);
    EXPECT_STREQ(name, "SigmaTel");
    // Indices 1 and -1 both fall outside the one-driver list, and a zero-length buffer cannot hold
    // even the terminator.
    EXPECT_EQ(system->getDriverInfo(1, name, sizeof(name), nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->getDriverInfo(-1, name, sizeof(name), nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->getDriverInfo(0, name, 0, nullptr), FMOD_ERR_INVALID_PARAM);
}

// Before init, setters reject out-of-range values and calls that need a running system return
// FMOD_ERR_UNINITIALIZED. After init, every output setting is locked and returns
// FMOD_ERR_INITIALIZED.
TEST_F(SoundkitTest, OutputSettingsCheckTheirValuesAndCloseAtInit)
{
    FMOD::System* system = create();
    // Values out of range.
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_MAX), FMOD_ERR_INVALID_PARAM);
    // setDSPBufferSize refuses both a buffer length of 0 and a count of a single buffer.
    EXPECT_EQ(system->setDSPBufferSize(0, 4), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->setDSPBufferSize(1024, 1), FMOD_ERR_INVALID_PARAM);
    // A 4000 Hz sample rate and a format of NONE are each refused by setSoftwareFormat.
    EXPECT_EQ(
        system->setSoftwareFormat(4000, FMOD_SOUND_FORMAT_PCM16, 2, 6, FMOD_DSP_RESAMPLER_LINEAR),
        FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(
        system->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_NONE, 2, 6, FMOD_DSP_RESAMPLER_LINEAR),
        FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(system->setOutput(FMOD_OUTPUTTYPE(7)), FMOD_ERR_INVALID_PARAM);
    // Init refuses channel counts of both -1 and 4094.
    EXPECT_EQ(m_eventSystem->init(-1, 0, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(m_eventSystem->init(4094, 0, nullptr), FMOD_ERR_INVALID_PARAM);
    // Calls that need an initialised system.
    EXPECT_EQ(system->update(), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(m_eventSystem->unloadFSB("bank", 0), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(m_eventSystem->set3DListenerAttributes(0, nullptr, nullptr, nullptr, nullptr),
              FMOD_ERR_UNINITIALIZED);

    // A 5.1 float mix at 44.1 kHz opens on the stereo dummy device.
    ASSERT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_5POINT1), FMOD_OK);
    // Zero output and input channel counts are accepted here, and the 5.1 float mix still opens on
    // the stereo dummy device.
    ASSERT_EQ(system->setSoftwareFormat(44100, FMOD_SOUND_FORMAT_PCMFLOAT, 0, 0,
                                        FMOD_DSP_RESAMPLER_LINEAR),
              FMOD_OK);
    ASSERT_EQ(m_eventSystem->init(64, 0, nullptr), FMOD_OK);

    // A second init is refused. Setters that shape the output now return FMOD_ERR_INITIALIZED
    // instead of changing the open device.
    EXPECT_EQ(m_eventSystem->init(64, 0, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_STEREO), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->setDSPBufferSize(1024, 10), FMOD_ERR_INITIALIZED);
    // Once initialised, unloadFSB checks its name argument. A bank name returns FMOD_OK even
    // though this test loaded no bank.
    EXPECT_EQ(m_eventSystem->unloadFSB(nullptr, 0), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(m_eventSystem->unloadFSB("bank", 0), FMOD_OK);
    const FMOD_VECTOR forward = {0.0f, 0.0f, 1.0f};
    // Listener index 1 is rejected. Listener 0 accepts null position, velocity and up vectors next
    // to a forward vector.
    EXPECT_EQ(m_eventSystem->set3DListenerAttributes(1, nullptr, nullptr, &forward, nullptr),
              FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(m_eventSystem->set3DListenerAttributes(0, nullptr, nullptr, &forward, nullptr),
              FMOD_OK);
}

// The master group lists sounds in creation order. Releasing one sound shifts the later sounds
// down one index, and a handle that has been released answers FMOD_ERR_INVALID_HANDLE.
TEST_F(SoundkitTest, SoundsAreListedInOrderAndReleasedHandlesAreDead)
{
    FMOD::System* system = create();
    FMOD::Sound* sounds[3] = {};
    for (FMOD::Sound*& sound : sounds)
    {
        ASSERT_EQ(Testing::CreateSound(system, &sound), FMOD_OK);
    }
    FMOD::SoundGroup* group = nullptr;
    ASSERT_EQ(system->getMasterSoundGroup(&group), FMOD_OK);
    int count = 0;
    ASSERT_EQ(group->getNumSounds(&count), FMOD_OK);
    ASSERT_EQ(count, 3);
    FMOD::Sound* found = nullptr;
    ASSERT_EQ(group->getSound(1, &found), FMOD_OK);
    EXPECT_EQ(found, sounds[1]);
    EXPECT_EQ(group->getSound(3, &found), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(group->getSound(-1, &found), FMOD_ERR_INVALID_PARAM);

    // Releasing the middle sound leaves two sounds, with the third one now at index 1.
    ASSERT_EQ(sounds[1]->release(), FMOD_OK);
    EXPECT_EQ(sounds[1]->release(), FMOD_ERR_INVALID_HANDLE);
    ASSERT_EQ(group->getNumSounds(&count), FMOD_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(group->getSound(1, &found), FMOD_OK);
    EXPECT_EQ(found, sounds[2]);

    // The event system's release takes the remaining sounds and projects.
    FMOD::EventProject* project = nullptr;
    ASSERT_EQ(Testing::CreateEventProject(m_eventSystem, &project), FMOD_OK);
    // Releasing the event system here, rather than in TearDown, lets the test check that every
    // handle it owned is dead afterwards, the low-level system included.
    ASSERT_EQ(m_eventSystem->release(), FMOD_OK);
    EXPECT_EQ(Testing::LiveObjectCount(), 0);
    EXPECT_EQ(sounds[2]->release(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(project->release(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(m_eventSystem->release(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->update(), FMOD_ERR_INVALID_HANDLE);
    // Cleared so that TearDown does not release the dead handle a second time.
    m_eventSystem = nullptr;
}

// Memory callbacks must come as a complete set, and a fixed pool is not supported. The callbacks
// can only be installed or removed while no library object exists. While they are installed, every
// block they hand out is returned by the time the event system is released.
TEST_F(SoundkitTest, MemoryGoesThroughTheCallbacksWhileNoObjectLives)
{
    CountingHeap::Clear();
    // Allocate and free come together; no fixed pool.
    EXPECT_EQ(FMOD_Memory_Initialize(nullptr, 0, CountingHeap::Allocate, nullptr, nullptr,
                                     FMOD_MEMORY_ALL),
              FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(FMOD_Memory_Initialize(nullptr, 0, nullptr, CountingHeap::Reallocate, nullptr,
                                     FMOD_MEMORY_ALL),
              FMOD_ERR_INVALID_PARAM);
    // A fixed pool passed without callbacks is refused as unsupported.
    char pool[64];
    EXPECT_EQ(
        FMOD_Memory_Initialize(pool, sizeof(pool), nullptr, nullptr, nullptr, FMOD_MEMORY_ALL),
        FMOD_ERR_UNSUPPORTED);

    // The callbacks go in before create, because once objects exist FMOD_Memory_Initialize returns
    // FMOD_ERR_INITIALIZED.
    ASSERT_EQ(FMOD_Memory_Initialize(nullptr, 0, CountingHeap::Allocate, CountingHeap::Reallocate,
                                     CountingHeap::Free, FMOD_MEMORY_ALL),
              FMOD_OK);
    FMOD::System* system = create();
    // Objects alive: the callbacks cannot change under them.
    EXPECT_EQ(FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL),
              FMOD_ERR_INITIALIZED);
    // Creating six sounds must produce allocations, and at least one reallocation, through the
    // callbacks.
    for (int i = 0; i < 6; ++i)
    {
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(Testing::CreateSound(system, &sound), FMOD_OK);
    }
    EXPECT_GT(CountingHeap::allocations.load(), 0);
    EXPECT_GT(CountingHeap::reallocations.load(), 0);
    // Releasing every object must give every block back, so outstanding falls to 0.
    ASSERT_EQ(m_eventSystem->release(), FMOD_OK);
    m_eventSystem = nullptr;
    EXPECT_GT(CountingHeap::frees.load(), 0);
    EXPECT_EQ(CountingHeap::outstanding.load(), 0);
    // With no objects alive the callbacks can be removed again, so later tests run on the
    // library's default allocation.
    ASSERT_EQ(FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL),
              FMOD_OK);
}

// FailCall makes one chosen invocation of the named call return the given code. The invocation
// index counts from zero: with 1, the first call succeeds, the second fails with FMOD_ERR_MEMORY
// and the third succeeds again.
TEST_F(SoundkitTest, InjectedFailuresHitTheChosenCallAndTheJournalKeepsEveryCall)
{
    FMOD::System* system = create();
    Testing::FailCall("System::setSpeakerMode", FMOD_ERR_MEMORY, 1);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_QUAD), FMOD_OK);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_MONO), FMOD_ERR_MEMORY);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_STEREO), FMOD_OK);
    // The journal holds every call since Reset, including the two made by create and the call that
    // failed. Speaker-mode calls record their argument as its enum number: QUAD 3, MONO 1 and
    // STEREO 2, in call order.
    const std::vector<std::string> expected = {
        "FMOD_EventSystem_Create",  "EventSystem::getSystemObject", "System::setSpeakerMode 3",
        "System::setSpeakerMode 1", "System::setSpeakerMode 2",
    };
    EXPECT_EQ(Testing::Journal(), expected);
}

// update running in a second thread must never fail while the main thread creates and releases
// sounds at the same time.
TEST_F(SoundkitTest, UpdateFromAThreadOfItsOwnRunsBesideMainThreadCalls)
{
    FMOD::System* system = create();
    ASSERT_EQ(m_eventSystem->init(64, 0, nullptr), FMOD_OK);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            std::atomic<bool> failed{false};
            std::thread updater(
                [&]
                {
                    for (int i = 0; i < 2000; ++i)
                    {
                        // Once failed is set it stays set. Being atomic, it can be written here
                        // and read by the main thread after join.
                        failed = failed || system->update() != FMOD_OK;
                    }
                });
            for (int i = 0; i < 200; ++i)
            {
                FMOD::Sound* sound = nullptr;
                ASSERT_EQ(Testing::CreateSound(system, &sound), FMOD_OK);
                ASSERT_EQ(sound->release(), FMOD_OK);
            }
            // Joining before the check makes sure every one of the 2000 update results has been
            // recorded.
            updater.join();
            EXPECT_FALSE(failed);
        });
}

// Each listed code has its own text, different from every other code's text and from the fallback.
// A code outside the enum gets the fallback "Unknown error.".
TEST(SoundkitErrors, EveryCodeHasItsOwnTextAndUnknownCodesAreNamed)
{
    const FMOD_RESULT codes[] = {
        FMOD_OK,
        FMOD_ERR_INITIALIZED,
        FMOD_ERR_INVALID_HANDLE,
        FMOD_ERR_INVALID_PARAM,
        FMOD_ERR_MEMORY,
        FMOD_ERR_OUTPUT_CREATEBUFFER,
        FMOD_ERR_OUTPUT_INIT,
        FMOD_ERR_UNINITIALIZED,
        FMOD_ERR_UNSUPPORTED,
    };
    std::vector<std::string> texts;
    for (FMOD_RESULT code : codes)
    {
        const std::string text = FMOD_ErrorString(code);
        EXPECT_NE(text, "Unknown error.") << code;
        // Each text is compared with every earlier one, so any two codes sharing a text fail the
        // test.
        for (const std::string& other : texts)
        {
            EXPECT_NE(text, other);
        }
        texts.push_back(text);
    }
    EXPECT_STREQ(FMOD_ErrorString(FMOD_RESULT(999)), "Unknown error.");
}
