// Texts of the kit's result codes.
#pragma once

#include "fmod.hpp"

// A fixed text for every code; "Unknown error." for a value the kit does not
// know.
const char* FMOD_ErrorString(FMOD_RESULT errcode);
