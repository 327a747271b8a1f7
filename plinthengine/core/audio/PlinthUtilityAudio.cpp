/*
 * The "Audio" utility declares the two audio bank class descriptors when it initializes, and
 * RegisterAudioModule constructs the single utility instance on its first call.
 */
#include "audio/PlinthUtilityAudio.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "audio/PlinthAudioBankFMOD.h"

namespace Plinth::PAudio
{

PUtilityAudio::PUtilityAudio() : PUtility("Audio") {}

PResult PUtilityAudio::initialize()
{
    PAudioBank::GetClassDescriptor()->declare();
    PAudioBankFMOD::GetClassDescriptor()->declare();
    return PE_NO_ERROR;
}

void RegisterAudioModule()
{
    static PUtilityAudio s_module;
}

}  // namespace Plinth::PAudio
