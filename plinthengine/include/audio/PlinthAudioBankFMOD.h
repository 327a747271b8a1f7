// Audio banks as asset files could carry them: an event project ("FEV") or a
// sound bank ("FSB") of the sound kit, with the release of the bank's kit
// objects. Nothing in the game registers or loads a bank.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "PlinthString.h"

namespace FMOD
{
class EventProject;
class Sound;
}  // namespace FMOD

namespace Plinth
{

class PClassDescriptor;

namespace PAudio
{

// m_fileType values.
enum PAudioBankFileType : uint32_t
{
    PAUDIO_BANK_EVENT_PROJECT = 0,
    PAUDIO_BANK_SOUND_BANK = 1,
    PAUDIO_BANK_SOUND_BANK_2 = 2,
    PAUDIO_BANK_NONE = 0xFFFFFFFF,
};

class PAudioBankFMOD : public PBase
{
public:
    // No bank: type PAUDIO_BANK_NONE, everything else empty.
    PAudioBankFMOD() = default;
    // Copies the type, both texts, the bytes, the project and the sound list.
    PAudioBankFMOD(const PAudioBankFMOD&) = default;
    PAudioBankFMOD& operator=(const PAudioBankFMOD&) = default;
    // Unregisters the bank first.
    ~PAudioBankFMOD();

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Releases the bank's kit objects and empties it (type PAUDIO_BANK_NONE,
    // empty name). PE_NOT_INITIALIZED without an event system; PE_WRONG_TYPE for a type without
    // objects to release (an event project bank without its project, a null sound, an unknown
    // type); PE_UNKNOWN_ERROR when the kit fails (reported) or a sound bank has no sounds. A sound
    // once released is cleared from the list, so a failure midway leaves no released sound behind.
    PResult unregisterBank();

    uint32_t m_fileType = PAUDIO_BANK_NONE;
    // Names the bank to the kit and in every message.
    PString m_name;
    PString m_streamPath;
    PArray<uint8_t> m_data;

    // Not stored: the kit objects of a loaded bank.
    FMOD::EventProject* m_eventProject = nullptr;
    PArray<FMOD::Sound*> m_sounds;
};

// The platform's bank class.
class PAudioBank : public PAudioBankFMOD
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace PAudio
}  // namespace Plinth
