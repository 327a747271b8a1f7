// Controls of the sound kit for tests: what the machine reports (version,
// output drivers), failures injected into chosen calls, a journal of every
// call with its arguments, and objects made directly (sounds, event
// projects) where the engine has no maker of its own.
#pragma once

#include <string>
#include <vector>

#include "fmod_event.hpp"

namespace Soundkit::Testing
{

// Clears every override, injected failure and the journal, and starts the
// journal (nothing is journalled before the first Reset).
void Reset();

// The version System::getVersion reports from now on.
void SetVersion(unsigned int version);

struct Driver
{
    std::string name;
    FMOD_CAPS caps = FMOD_CAPS_NONE;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
};
// Output drivers reported by systems made from now on, in place of SDL's
// devices (an empty list: a machine without output). The default output still
// opens SDL's default device.
void SetDrivers(const std::vector<Driver>& drivers);

// The next call of that name (such as "EventSystem::init"; the names the
// journal uses) that comes after skip others of the same name returns result
// and does nothing. Several failures of one call queue up in order.
void FailCall(const std::string& call, FMOD_RESULT result, int skip = 0);

// Every call since Reset, in order: its name, then its arguments separated by
// single spaces ("System::setSpeakerMode 2"). Sounds appear by their number in
// their system, from 0 in the order made ("Sound::release #2").
std::vector<std::string> Journal();
void ClearJournal();

// A silent sound in the system's master group.
FMOD_RESULT CreateSound(FMOD::System* system, FMOD::Sound** sound);
// An empty event project of the event system.
FMOD_RESULT CreateEventProject(FMOD::EventSystem* eventSystem, FMOD::EventProject** project);

// Kit objects alive now (systems, groups, sounds, event systems, projects).
int LiveObjectCount();

enum class Output
{
    // Not initialised.
    None,
    Silent,
    // An open SDL device.
    Device,
};
Output GetOutput(FMOD::System* system);

}  // namespace Soundkit::Testing
