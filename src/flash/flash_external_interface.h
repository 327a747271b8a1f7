// The link of the game movie's own class com.orevault.ExternalInterface: its
// prototype gets the shared state's four native functions. The handlers belong
// to the shared state with the game movie, which passes them in.
#pragma once

#include "src/flash/flash_native_class.h"

namespace flash
{

struct ExternalInterfaceHandlers
{
    FunctionHandler* beginSave;
    FunctionHandler* postToActivityFeed;
    FunctionHandler* showSaveSystemMessage;
    FunctionHandler* writePreferencesSaveData;
};

// Sets beginSave, postToActivityFeed, showSaveSystemMessage and
// writePreferencesSaveData, in that order, on the class's prototype; nothing
// when the movie defines no such class or a handler is missing.
void linkExternalInterface(Movie& movie, const ExternalInterfaceHandlers& handlers);

}  // namespace flash
