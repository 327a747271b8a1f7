/*
 * Describes the FMOD audio bank to the object model and releases the kit objects a bank holds.
 * DeclareMembers registers the descriptor and four data members with one flag set. unregisterBank,
 * also run by the destructor, releases by file type: an event project is released whole, while a
 * sound bank is unloaded from the event system and released one sound per index. The bank's fields
 * are reset only after every step succeeds. PAudioBank is registered with no members of its own.
 */
#include "audio/PlinthAudioBankFMOD.h"

#include <fmod_event.hpp>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "audio/PlinthAudioInterfaceFMOD.h"

namespace Plinth::PAudio
{

namespace
{

constexpr const char* kUnit = "core\\audio\\fmod\\PlinthAudioBankFMOD";
constexpr const char* kUnregisterBank = "Plinth::PAudio::PAudioBankFMOD::unregisterBank";

}  // namespace

PAudioBankFMOD::~PAudioBankFMOD()
{
    // The result is dropped, and nothing is released when the audio interface has no event system.
    unregisterBank();
}

PClassDescriptor* PAudioBankFMOD::GetClassDescriptor()
{
    return PRegisterClass<PAudioBankFMOD, PClassDescriptorConcrete, PBase>("PAudioBankFMOD");
}

void PAudioBankFMOD::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // All four members carry the same flag.
    constexpr uint32_t kFlags = PMEMBER_FLAG_MARK_10;
    // Function-local statics, so each member descriptor is built once even if DeclareMembers runs
    // again.
    static PClassDataMember s_fileType(descriptor, PGetType<uint32_t>(), "m_fileType",
                                       PLINTH_OFFSET_OF(PAudioBankFMOD, m_fileType), kFlags);
    static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                   PLINTH_OFFSET_OF(PAudioBankFMOD, m_name), kFlags);
    static PClassDataMember s_streamPath(descriptor, PGetType<PString>(), "m_streamPath",
                                         PLINTH_OFFSET_OF(PAudioBankFMOD, m_streamPath), kFlags);
    static PClassDataMemberPlinthArray<uint8_t, 4> s_data(
        descriptor, "m_data", PLINTH_OFFSET_OF(PAudioBankFMOD, m_data), kFlags, "PArray<PUInt8>");
    descriptor->addToNamespace();
}

PResult PAudioBankFMOD::unregisterBank()
{
    if (PAudioInterfaceFMOD::getInstance().getEventSystem() == nullptr)
    {
        // Without an event system nothing is released and the bank keeps its type and name.
        return PE_NOT_INITIALIZED;
    }
    FMOD::EventSystem* eventSystem = PAudioInterfaceFMOD::getInstance().getEventSystem();
    switch (m_fileType)
    {
        case PAUDIO_BANK_EVENT_PROJECT:
        {
            if (m_eventProject == nullptr)
            {
                return PE_WRONG_TYPE;
            }
            const FMOD_RESULT result = m_eventProject->release();
            if (result != FMOD_OK)
            {
                PLINTH_REPORT_ERROR(kUnit, kUnregisterBank,
                                    "FMOD(R) Error %d releasing FEV bank \"%s\"", int(result),
                                    m_name.c_str());
                return PE_UNKNOWN_ERROR;
            }
            break;
        }
        case PAUDIO_BANK_SOUND_BANK:
        case PAUDIO_BANK_SOUND_BANK_2:
        {
            // A sound bank with no sounds is reported as an error and keeps its fields.
            if (m_sounds.getCount() == 0)
            {
                return PE_UNKNOWN_ERROR;
            }
            for (uint32_t index = 0; index < m_sounds.getCount(); ++index)
            {
                FMOD::Sound* sound = m_sounds[index];
                if (sound == nullptr)
                {
                    return PE_WRONG_TYPE;
                }
                // Each sound is unloaded by the bank name and its position in m_sounds, then
                // released.
                FMOD_RESULT result = eventSystem->unloadFSB(m_name.c_str(), int(index));
                if (result != FMOD_OK)
                {
                    PLINTH_REPORT_ERROR(kUnit, kUnregisterBank,
                                        "FMOD(R) Error %d unloading FSB bank \"%s\"", int(result),
                                        m_name.c_str());
                    return PE_UNKNOWN_ERROR;
                }
                result = sound->release();
                if (result != FMOD_OK)
                {
                    PLINTH_REPORT_ERROR(kUnit, kUnregisterBank,
                                        "FMOD(R) Error %d calling releasing FSB bank \"%s\"",
                                        int(result), m_name.c_str());
                    return PE_UNKNOWN_ERROR;
                }
                // The kit's handle is dead now; a later try must not release it again.
                m_sounds[index] = nullptr;
            }
            break;
        }
        default:
            return PE_WRONG_TYPE;
    }
    // Reached only after every release succeeded; any early return leaves the file type and name
    // as they were.
    m_eventProject = nullptr;
    m_sounds.clear();
    m_fileType = PAUDIO_BANK_NONE;
    m_name.set("");
    return PE_NO_ERROR;
}

PClassDescriptor* PAudioBank::GetClassDescriptor()
{
    return PRegisterClass<PAudioBank, PClassDescriptorConcrete, PAudioBankFMOD>("PAudioBank");
}

void PAudioBank::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PAudio
