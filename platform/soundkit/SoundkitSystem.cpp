// The low-level system, its master sound group and sounds, and the output over
// SDL audio.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "SoundkitState.h"

namespace Soundkit
{

namespace
{

// Rate that getDriverCaps reports for every driver as its control-panel rate, whatever the device;
// setSoftwareFormat accepts only rates from kMinSampleRate to kMaxSampleRate inclusive.
constexpr int kDefaultSampleRate = 48000;
constexpr int kMaxSampleRate = 192000;
constexpr int kMinSampleRate = 8000;

// Channel count for the requested SDL spec. RAW takes the count stored by setSoftwareFormat, with
// 0 falling back to stereo; stereo and any unlisted mode give 2. For example, 5POINT1 gives 6.
int ChannelsOf(FMOD_SPEAKERMODE mode, int rawChannels)
{
    switch (mode)
    {
        case FMOD_SPEAKERMODE_RAW:
            return rawChannels > 0 ? rawChannels : 2;
        case FMOD_SPEAKERMODE_MONO:
            return 1;
        case FMOD_SPEAKERMODE_QUAD:
            return 4;
        case FMOD_SPEAKERMODE_SURROUND:
            return 5;
        case FMOD_SPEAKERMODE_5POINT1:
            return 6;
        case FMOD_SPEAKERMODE_7POINT1:
            return 8;
        default:
            return 2;
    }
}

// Inverse of ChannelsOf for what SDL reports about a device. Counts with no matching mode (0 after
// a failed spec query, 2, 3, 7) all become stereo. For example, a device reporting 6 channels
// lists as 5POINT1.
FMOD_SPEAKERMODE SpeakerModeOf(int channels)
{
    switch (channels)
    {
        case 1:
            return FMOD_SPEAKERMODE_MONO;
        case 4:
            return FMOD_SPEAKERMODE_QUAD;
        case 5:
            return FMOD_SPEAKERMODE_SURROUND;
        case 6:
            return FMOD_SPEAKERMODE_5POINT1;
        case 8:
            return FMOD_SPEAKERMODE_7POINT1;
        default:
            return FMOD_SPEAKERMODE_STEREO;
    }
}

// PCM24 has no SDL counterpart, so it asks for 32-bit samples. PCM16 and any other value ask for
// signed 16-bit in native order. openOutput lets SDL change the format, so this is only a request.
SDL_AudioFormat SdlFormatOf(FMOD_SOUND_FORMAT format)
{
    switch (format)
    {
        case FMOD_SOUND_FORMAT_PCM8:
            return AUDIO_S8;
        case FMOD_SOUND_FORMAT_PCM24:
        case FMOD_SOUND_FORMAT_PCM32:
            return AUDIO_S32SYS;
        case FMOD_SOUND_FORMAT_PCMFLOAT:
            return AUDIO_F32SYS;
        default:
            return AUDIO_S16SYS;
    }
}

// Nothing plays through the kit's mixer: the device is fed silence.
void FillWithSilence(void* userdata, Uint8* stream, int length)
{
    // userdata is &m_silence, the byte SDL gave as silence for the obtained format, so every
    // callback fills the whole buffer with that one value.
    std::memset(stream, *static_cast<const uint8_t*>(userdata), size_t(length));
}

// Accepts 0 to 6; FMOD_SPEAKERMODE_MAX itself is rejected.
bool IsValidSpeakerMode(int mode)
{
    return mode >= 0 && mode < FMOD_SPEAKERMODE_MAX;
}

}  // namespace

SoundGroupImpl::~SoundGroupImpl()
{
    // The remaining sounds are destroyed while the pointer array still exists. The array is then
    // freed with the same kSource tag that Reallocate used.
    releaseAll();
    Free(m_sounds, kSource);
}

// Grows the array geometrically: the first growth gives 4 slots, then 8, 16 and so on. If growth
// fails, the list is unchanged and false is returned, so the caller must destroy the sound it
// made.
bool SoundGroupImpl::add(SoundImpl* sound)
{
    if (m_count == m_capacity)
    {
        const int capacity = m_capacity == 0 ? 4 : m_capacity * 2;
        void* grown = Reallocate(m_sounds, sizeof(SoundImpl*) * size_t(m_capacity),
                                 sizeof(SoundImpl*) * size_t(capacity), kSource);
        if (grown == nullptr)
        {
            return false;
        }
        m_sounds = static_cast<SoundImpl**>(grown);
        m_capacity = capacity;
    }
    m_sounds[m_count++] = sound;
    return true;
}

void SoundGroupImpl::remove(SoundImpl* sound)
{
    // Only the first match is removed, and a pointer that is not in the group is ignored.
    for (int i = 0; i < m_count; ++i)
    {
        if (m_sounds[i] == sound)
        {
            // Shifting instead of swapping keeps creation order, which getSound indexes by. For
            // example, removing index 1 of 5 moves 3 pointers down.
            std::memmove(m_sounds + i, m_sounds + i + 1,
                         sizeof(SoundImpl*) * size_t(m_count - i - 1));
            --m_count;
            return;
        }
    }
}

void SoundGroupImpl::releaseAll()
{
    while (m_count > 0)
    {
        // Works from last to first and decrements m_count before each Destroy, so the count always
        // matches the sounds still held.
        Destroy(m_sounds[--m_count]);
    }
}

// If the master group cannot be made, the half-built system is destroyed with m_master null, which
// the destructor's null check allows.
SystemImpl* CreateSystem()
{
    SystemImpl* system = Create<SystemImpl>();
    if (system == nullptr)
    {
        return nullptr;
    }
    system->m_master = Create<SoundGroupImpl>();
    if (system->m_master == nullptr)
    {
        Destroy(system);
        return nullptr;
    }
    return system;
}

SystemImpl::~SystemImpl()
{
    // The device is closed first so its callback stops before the group is destroyed and before
    // SDL audio is shut down.
    closeOutput();
    if (m_master != nullptr)
    {
        Destroy(m_master);
    }
    // The SDL audio subsystem is quit only when this system's own SDL_InitSubSystem succeeded, so
    // each init has exactly one quit.
    if (m_audioStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// A failed start leaves m_audioStarted false, so the next call tries again.
bool SystemImpl::startAudio()
{
    if (!m_audioStarted)
    {
        m_audioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return m_audioStarted;
}

const std::vector<Driver>& SystemImpl::drivers()
{
    if (m_driversListed)
    {
        return m_drivers;
    }
    // The list is marked as built before any path returns, so a failed SDL start leaves this
    // system with an empty list for good. A later SetDrivers does not change a system that has
    // already listed its drivers.
    m_driversListed = true;
    if (const std::vector<Driver>* tests = GetDriverOverride())
    {
        m_drivers = *tests;
        return m_drivers;
    }
    // A machine whose audio driver does not start has no output device.
    if (!startAudio())
    {
        return m_drivers;
    }
    // Argument 0 selects playback devices. A negative count means SDL cannot enumerate them.
    const int count = SDL_GetNumAudioDevices(0);
    if (count < 0)
    {
        // The driver cannot list its devices but has a default one.
        const char* name = SDL_GetCurrentAudioDriver();
        m_drivers.push_back(
            {name != nullptr ? name : "default", FMOD_CAPS_NONE, FMOD_SPEAKERMODE_STEREO});
        return m_drivers;
    }
    for (int i = 0; i < count; ++i)
    {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        SDL_AudioSpec format = {};
        // A failed spec query gives 0 channels, which SpeakerModeOf turns into stereo.
        const int channels = SDL_GetAudioDeviceSpec(i, 0, &format) == 0 ? format.channels : 0;
        m_drivers.push_back({name != nullptr ? name : "", FMOD_CAPS_NONE, SpeakerModeOf(channels)});
    }
    return m_drivers;
}

// The silent output needs no SDL at all. The device output needs a non-empty driver list and
// started audio, so an empty test override also fails with FMOD_ERR_OUTPUT_INIT. The request is
// built from the setup values stored before init.
FMOD_RESULT SystemImpl::openOutput()
{
    if (m_outputType == FMOD_OUTPUTTYPE_NOSOUND)
    {
        m_output = Testing::Output::Silent;
        return FMOD_OK;
    }
    if (drivers().empty() || !startAudio())
    {
        return FMOD_ERR_OUTPUT_INIT;
    }
    SDL_AudioSpec wanted = {};
    wanted.freq = m_sampleRate;
    wanted.format = SdlFormatOf(m_format);
    // setSoftwareFormat limits the RAW count to 8, so the Uint8 cast cannot wrap.
    wanted.channels = Uint8(ChannelsOf(m_speakerMode, m_outputChannels));
    // Caps the length so it fits SDL's Uint16 sample count. For example, 100000 becomes 32768.
    wanted.samples = Uint16(m_dspBufferLength > 0x8000 ? 0x8000 : m_dspBufferLength);
    wanted.callback = FillWithSilence;
    wanted.userdata = &m_silence;
    SDL_AudioSpec obtained = {};
    // Driver 0 stands for the machine's default output. SDL converts to the
    // device's own channel layout where it differs.
    m_device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    // m_output is still unchanged here, so there is nothing to undo.
    if (m_device == 0)
    {
        return FMOD_ERR_OUTPUT_CREATEBUFFER;
    }
    // The device starts paused: the callback reads this only once it runs.
    m_silence = obtained.silence;
    // Unpauses only after m_silence holds the obtained value.
    SDL_PauseAudioDevice(m_device, 0);
    m_output = Testing::Output::Device;
    return FMOD_OK;
}

void SystemImpl::closeOutput()
{
    // m_device is zeroed, so a second call only resets m_output.
    if (m_device != 0)
    {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    m_output = Testing::Output::None;
}

}  // namespace Soundkit

using Soundkit::CallEntry;
using Soundkit::Find;
using Soundkit::SoundGroupImpl;
using Soundkit::SoundImpl;
using Soundkit::SystemImpl;

namespace FMOD
{

namespace
{

// A system whose output settings may still change (before init).
FMOD_RESULT FindForSetup(const CallEntry& entry, System* handle, SystemImpl*& system)
{
    // Errors from FindLive pass through unchanged. A live system that is already initialised gives
    // FMOD_ERR_INITIALIZED.
    const FMOD_RESULT result = Soundkit::FindLive(entry, handle, system);
    if (result != FMOD_OK)
    {
        return result;
    }
    return system->m_initialized ? FMOD_ERR_INITIALIZED : FMOD_OK;
}

// The id must index the system's driver list; the first call may start SDL audio to build that
// list. m_drivers changes only while it is first built, so the returned pointer stays valid while
// the system lives.
FMOD_RESULT FindDriver(const CallEntry& entry, System* handle, int id,
                       const Soundkit::Driver*& driver)
{
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = Soundkit::FindLive(entry, handle, system);
    if (result != FMOD_OK)
    {
        return result;
    }
    const auto& drivers = system->drivers();
    if (id < 0 || size_t(id) >= drivers.size())
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    driver = &drivers[size_t(id)];
    return FMOD_OK;
}

}  // namespace

FMOD_RESULT System::getVersion(unsigned int* version)
{
    CallEntry entry("System::getVersion");
    SystemImpl* system = nullptr;
    // FindLive errors take precedence over a null output pointer; the same pattern is used by the
    // other getters.
    const FMOD_RESULT result = Soundkit::FindLive(entry, this, system);
    if (result != FMOD_OK || version == nullptr)
    {
        return result != FMOD_OK ? result : FMOD_ERR_INVALID_PARAM;
    }
    *version = Soundkit::GetVersion();
    return FMOD_OK;
}

FMOD_RESULT System::getNumDrivers(int* numdrivers)
{
    CallEntry entry("System::getNumDrivers");
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = Soundkit::FindLive(entry, this, system);
    if (result != FMOD_OK || numdrivers == nullptr)
    {
        return result != FMOD_OK ? result : FMOD_ERR_INVALID_PARAM;
    }
    *numdrivers = int(system->drivers().size());
    return FMOD_OK;
}

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output)
{
    CallEntry entry("System::setOutput", "%d", int(output));
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = FindForSetup(entry, this, system);
    if (result != FMOD_OK)
    {
        return result;
    }
    // Only these two output types are accepted; any other value is rejected.
    if (output != FMOD_OUTPUTTYPE_AUTODETECT && output != FMOD_OUTPUTTYPE_NOSOUND)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    system->m_outputType = output;
    return FMOD_OK;
}

FMOD_RESULT System::getDriverCaps(int id, FMOD_CAPS* caps, int* controlpaneloutputrate,
                                  FMOD_SPEAKERMODE* controlpanelspeakermode)
{
    CallEntry entry("System::getDriverCaps", "%d", id);
    const Soundkit::Driver* driver = nullptr;
    const FMOD_RESULT result = FindDriver(entry, this, id, driver);
    if (result != FMOD_OK)
    {
        return result;
    }
    if (caps != nullptr)
    {
        *caps = driver->caps;
    }
    // This is the fixed kDefaultSampleRate, not a value read from the device.
    if (controlpaneloutputrate != nullptr)
    {
        *controlpaneloutputrate = Soundkit::kDefaultSampleRate;
    }
    if (controlpanelspeakermode != nullptr)
    {
        *controlpanelspeakermode = driver->speakerMode;
    }
    return FMOD_OK;
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE speakermode)
{
    CallEntry entry("System::setSpeakerMode", "%d", int(speakermode));
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = FindForSetup(entry, this, system);
    if (result != FMOD_OK)
    {
        return result;
    }
    if (!Soundkit::IsValidSpeakerMode(int(speakermode)))
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    system->m_speakerMode = speakermode;
    return FMOD_OK;
}

FMOD_RESULT System::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    CallEntry entry("System::setDSPBufferSize", "%u %d", bufferlength, numbuffers);
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = FindForSetup(entry, this, system);
    if (result != FMOD_OK)
    {
        return result;
    }
    // Rejects a zero length or fewer than 2 buffers. Of the two values, only the length is read by
    // openOutput.
    if (bufferlength == 0 || numbuffers < 2)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    system->m_dspBufferLength = bufferlength;
    system->m_dspBufferCount = numbuffers;
    return FMOD_OK;
}

FMOD_RESULT System::getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid)
{
    CallEntry entry("System::getDriverInfo", "%d %d", id, namelen);
    const Soundkit::Driver* driver = nullptr;
    const FMOD_RESULT result = FindDriver(entry, this, id, driver);
    if (result != FMOD_OK)
    {
        return result;
    }
    if (name != nullptr)
    {
        // namelen is checked only when a name buffer is given.
        if (namelen <= 0)
        {
            return FMOD_ERR_INVALID_PARAM;
        }
        // namelen is at least 1 here, so the subtraction cannot wrap. At most namelen - 1 bytes
        // are copied; for example, "Speakers" with namelen 4 becomes "Spe".
        const size_t length = std::min(driver->name.size(), size_t(namelen) - 1);
        std::memcpy(name, driver->name.data(), length);
        name[length] = '\0';
    }
    if (guid != nullptr)
    {
        *guid = {};
    }
    return FMOD_OK;
}

FMOD_RESULT System::setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format,
                                      int numoutputchannels, int maxinputchannels,
                                      FMOD_DSP_RESAMPLER resamplemethod)
{
    CallEntry entry("System::setSoftwareFormat", "%d %d %d %d %d", samplerate, int(format),
                    numoutputchannels, maxinputchannels, int(resamplemethod));
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = FindForSetup(entry, this, system);
    if (result != FMOD_OK)
    {
        return result;
    }
    // Every argument is checked before any is stored, so a rejected call changes nothing. An
    // output channel count of 0 means stereo when the speaker mode is RAW.
    if (samplerate < Soundkit::kMinSampleRate || samplerate > Soundkit::kMaxSampleRate ||
        format <= FMOD_SOUND_FORMAT_NONE || format > FMOD_SOUND_FORMAT_PCMFLOAT ||
        numoutputchannels < 0 || numoutputchannels > 8 || maxinputchannels < 0 ||
        resamplemethod < 0 || resamplemethod >= FMOD_DSP_RESAMPLER_MAX)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    system->m_sampleRate = samplerate;
    system->m_format = format;
    system->m_outputChannels = numoutputchannels;
    system->m_maxInputChannels = maxinputchannels;
    system->m_resampler = resamplemethod;
    return FMOD_OK;
}

FMOD_RESULT System::getMasterSoundGroup(SoundGroup** soundgroup)
{
    CallEntry entry("System::getMasterSoundGroup");
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = Soundkit::FindLive(entry, this, system);
    if (result != FMOD_OK || soundgroup == nullptr)
    {
        return result != FMOD_OK ? result : FMOD_ERR_INVALID_PARAM;
    }
    *soundgroup = system->m_master;
    return FMOD_OK;
}

FMOD_RESULT System::update()
{
    CallEntry entry("System::update");
    SystemImpl* system = nullptr;
    const FMOD_RESULT result = Soundkit::FindLive(entry, this, system);
    if (result != FMOD_OK)
    {
        return result;
    }
    // Beyond the handle and init checks, this performs no work.
    return system->m_initialized ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

FMOD_RESULT SoundGroup::getNumSounds(int* numsounds)
{
    CallEntry entry("SoundGroup::getNumSounds");
    SoundGroupImpl* group = nullptr;
    const FMOD_RESULT result = Soundkit::FindLive(entry, this, group);
    if (result != FMOD_OK || numsounds == nullptr)
    {
        return result != FMOD_OK ? result : FMOD_ERR_INVALID_PARAM;
    }
    *numsounds = group->m_count;
    return FMOD_OK;
}

FMOD_RESULT SoundGroup::getSound(int index, Sound** sound)
{
    CallEntry entry("SoundGroup::getSound", "%d", index);
    SoundGroupImpl* group = nullptr;
    const FMOD_RESULT result = Soundkit::FindLive(entry, this, group);
    if (result != FMOD_OK)
    {
        return result;
    }
    // Indices follow creation order, because remove shifts later sounds down.
    if (sound == nullptr || index < 0 || index >= group->m_count)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *sound = group->m_sounds[index];
    return FMOD_OK;
}

FMOD_RESULT Sound::release()
{
    // Found first, to journal the sound by its number.
    Soundkit::KitLock lock;
    const SoundImpl* found = Find<SoundImpl>(this);
    // found is null for an unknown handle, so the journal then shows #-1 before FindLive rejects
    // the call.
    CallEntry entry("Sound::release", "#%d", found != nullptr ? int(found->m_number) : -1);
    SoundImpl* sound = nullptr;
    const FMOD_RESULT result = Soundkit::FindLive(entry, this, sound);
    if (result != FMOD_OK)
    {
        return result;
    }
    // The sound leaves its group before it is freed, so the group never holds a freed pointer.
    sound->m_group->remove(sound);
    Soundkit::Destroy(sound);
    return FMOD_OK;
}

}  // namespace FMOD

namespace Soundkit::Testing
{

FMOD_RESULT CreateSound(FMOD::System* handle, FMOD::Sound** sound)
{
    KitLock lock;
    SystemImpl* system = Find<SystemImpl>(handle);
    if (system == nullptr || sound == nullptr)
    {
        return system == nullptr ? FMOD_ERR_INVALID_HANDLE : FMOD_ERR_INVALID_PARAM;
    }
    SoundGroupImpl* group = system->m_master;
    // Numbers come from m_soundsMade, the count of sounds ever made, so they are not reused. For
    // example, make three sounds, release #1, and the next sound is #3.
    SoundImpl* made = Create<SoundImpl>(group, group->m_soundsMade);
    if (made == nullptr || !group->add(made))
    {
        if (made != nullptr)
        {
            Destroy(made);
        }
        return FMOD_ERR_MEMORY;
    }
    // The counter advances only after a successful add, so a failed creation does not use up a
    // number.
    ++group->m_soundsMade;
    *sound = made;
    return FMOD_OK;
}

Output GetOutput(FMOD::System* handle)
{
    KitLock lock;
    SystemImpl* system = Find<SystemImpl>(handle);
    // An unknown handle reports Output::None.
    return system != nullptr ? system->m_output : Output::None;
}

}  // namespace Soundkit::Testing
