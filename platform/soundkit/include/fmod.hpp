// Our stand-in for the sound system's low-level interface: the result codes,
// the memory hooks, and the system, sound group and sound objects that the
// engine's audio module calls. Output goes through SDL audio; where no output
// device exists a silent output takes its place.
//
// Objects are handles: every call checks that its object is alive and answers
// FMOD_ERR_INVALID_HANDLE for one that was released. Every call is safe from
// any thread.
#pragma once

// Calling convention of the callbacks handed to the kit; one convention only on
// this platform.
#define F_CALLBACK

// The version the kit reports: 4.44.64.
#define FMOD_VERSION 0x00044464

// Result of every call. Only the codes this kit gives are listed; their values
// are the published ones.
enum FMOD_RESULT
{
    FMOD_OK = 0,
    FMOD_ERR_INITIALIZED = 32,
    FMOD_ERR_INVALID_HANDLE = 36,
    FMOD_ERR_INVALID_PARAM = 37,
    FMOD_ERR_MEMORY = 43,
    FMOD_ERR_OUTPUT_CREATEBUFFER = 56,
    FMOD_ERR_OUTPUT_INIT = 60,
    FMOD_ERR_UNINITIALIZED = 79,
    FMOD_ERR_UNSUPPORTED = 80,
};

enum FMOD_OUTPUTTYPE
{
    // The machine's output device (SDL audio).
    FMOD_OUTPUTTYPE_AUTODETECT = 0,
    // A silent output that needs no device.
    FMOD_OUTPUTTYPE_NOSOUND = 2,
};

enum FMOD_SPEAKERMODE
{
    FMOD_SPEAKERMODE_RAW = 0,
    FMOD_SPEAKERMODE_MONO = 1,
    FMOD_SPEAKERMODE_STEREO = 2,
    FMOD_SPEAKERMODE_QUAD = 3,
    FMOD_SPEAKERMODE_SURROUND = 4,
    FMOD_SPEAKERMODE_5POINT1 = 5,
    FMOD_SPEAKERMODE_7POINT1 = 6,
    FMOD_SPEAKERMODE_MAX = 7,
};

enum FMOD_SOUND_FORMAT
{
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCM8 = 1,
    FMOD_SOUND_FORMAT_PCM16 = 2,
    FMOD_SOUND_FORMAT_PCM24 = 3,
    FMOD_SOUND_FORMAT_PCM32 = 4,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5,
};

enum FMOD_DSP_RESAMPLER
{
    FMOD_DSP_RESAMPLER_NOINTERP = 0,
    FMOD_DSP_RESAMPLER_LINEAR = 1,
    FMOD_DSP_RESAMPLER_CUBIC = 2,
    FMOD_DSP_RESAMPLER_SPLINE = 3,
    FMOD_DSP_RESAMPLER_MAX = 4,
};

// Capabilities of an output driver.
typedef unsigned int FMOD_CAPS;
#define FMOD_CAPS_NONE 0x00000000
#define FMOD_CAPS_HARDWARE 0x00000001
// The driver is emulated by the operating system and needs larger buffers.
#define FMOD_CAPS_HARDWARE_EMULATED 0x00000002

typedef unsigned int FMOD_INITFLAGS;
#define FMOD_INIT_NORMAL 0x00000000
#define FMOD_INIT_3D_RIGHTHANDED 0x00000002
#define FMOD_INIT_OCCLUSION_LOWPASS 0x00000008
#define FMOD_INIT_HRTF_LOWPASS 0x00000010
#define FMOD_INIT_VOL0_BECOMES_VIRTUAL 0x00000080

typedef unsigned int FMOD_MEMORY_TYPE;
#define FMOD_MEMORY_NORMAL 0x00000000
#define FMOD_MEMORY_ALL 0xFFFFFFFF

typedef void*(F_CALLBACK* FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, FMOD_MEMORY_TYPE type,
                                                     const char* sourcestr);
typedef void*(F_CALLBACK* FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size,
                                                       FMOD_MEMORY_TYPE type,
                                                       const char* sourcestr);
typedef void(F_CALLBACK* FMOD_MEMORY_FREECALLBACK)(void* ptr, FMOD_MEMORY_TYPE type,
                                                   const char* sourcestr);

struct FMOD_VECTOR
{
    float x;
    float y;
    float z;
};

struct FMOD_GUID
{
    unsigned int Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
};

// Routes the kit's memory to the given callbacks (null ones: the kit's own
// heap). Allocate and free come together; reallocate may be absent. Only
// while no kit object exists (FMOD_ERR_INITIALIZED otherwise). A fixed pool
// (poolmem) is not offered: FMOD_ERR_UNSUPPORTED.
FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc,
                                   FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags);

namespace FMOD
{

class SoundGroup;
class Sound;

// The mixer and its output. Made and released by its event system. Output
// settings (output type, speaker mode, DSP buffer, software format) apply only
// before init: FMOD_ERR_INITIALIZED after it.
class System
{
public:
    FMOD_RESULT getVersion(unsigned int* version);
    // Output drivers of the machine; 0 when no output device exists.
    FMOD_RESULT getNumDrivers(int* numdrivers);
    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output);
    // Any of the outputs may be null.
    FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* controlpaneloutputrate,
                              FMOD_SPEAKERMODE* controlpanelspeakermode);
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode);
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
    // The name, cut to namelen - 1 characters and terminated; guid may be null.
    FMOD_RESULT getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid);
    FMOD_RESULT setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels,
                                  int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod);
    // The group that every sound of the system belongs to.
    FMOD_RESULT getMasterSoundGroup(SoundGroup** soundgroup);
    // Runs the system's periodic work; may be called from a thread of its own.
    FMOD_RESULT update();

    System(const System&) = delete;
    System& operator=(const System&) = delete;

protected:
    // Made and destroyed by the kit only.
    System() = default;
    ~System() = default;
};

class SoundGroup
{
public:
    FMOD_RESULT getNumSounds(int* numsounds);
    // Sounds in the order they were made.
    FMOD_RESULT getSound(int index, Sound** sound);

    SoundGroup(const SoundGroup&) = delete;
    SoundGroup& operator=(const SoundGroup&) = delete;

protected:
    // Made and destroyed by the kit only.
    SoundGroup() = default;
    ~SoundGroup() = default;
};

class Sound
{
public:
    // Leaves its group and frees the sound; the handle is dead afterwards.
    FMOD_RESULT release();

    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

protected:
    // Made and destroyed by the kit only.
    Sound() = default;
    ~Sound() = default;
};

}  // namespace FMOD
