// The gameplay module's trigger classes (PTrigger, PQuarryComponent,
// PTriggerReceiverComponent, PTriggerReceiverTypeCallbackData and the trigger
// types) and the script objects they hold. Stands on the scene's components,
// the named semantics and the world matrices.
#pragma once

namespace Plinth::PGameplay
{

// Declares PTrigger, PQuarryComponent, PTriggerReceiverTypeCallbackData and
// PTriggerReceiverComponent, builds the two free lists of trigger types
// created on demand, registers "UnsetTrigger" and enters the trigger type's
// descriptor in the type registry; then declares the script objects the
// receivers hold (PScriptCallbackHandler, PScript). Engine start-up calls it
// once; later calls change nothing.
void RegisterGameplayClasses();

}  // namespace Plinth::PGameplay
