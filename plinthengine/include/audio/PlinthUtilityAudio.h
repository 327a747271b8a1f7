// The audio module ("Audio"): declares the audio bank classes when the engine
// starts. The audio interface itself is started by the application.
#pragma once

#include "PlinthUtility.h"

namespace Plinth::PAudio
{

class PUtilityAudio : public PUtility
{
public:
    // "Audio", priority 255.
    PUtilityAudio();

    // Registers PAudioBank and adds it to its namespace, and declares
    // PAudioBankFMOD; 0.
    PResult initialize() override;
};

// Builds the module object, a function-local static that joins the module
// list once and leaves it at exit. Later calls do nothing.
void RegisterAudioModule();

}  // namespace Plinth::PAudio
