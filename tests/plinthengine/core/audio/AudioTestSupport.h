// What the audio tests share: a fixture that starts each test from a clean
// sound kit (its journal on, its output drivers set) and leaves the audio
// interface stopped with no kit object alive.
#pragma once

#include <gtest/gtest.h>

#include <soundkit_testing.h>
#include <fmod_event.hpp>

#include <string>
#include <vector>

#include "audio/PlinthAudioInterfaceFMOD.h"
#include "support/PrintCapture.h"

namespace AudioTest
{

// One plain stereo driver.
std::vector<Soundkit::Testing::Driver> StereoDriver();

class AudioFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static Plinth::PAudio::PAudioInterface& Audio()
    {
        return Plinth::PAudio::PAudioInterface::getInstance();
    }
    // Starts the interface with no callbacks and no media path.
    Plinth::PResult start();
    // The low-level system of the running event system.
    FMOD::System* system();
    // The journal from the first entry that starts with prefix (empty when
    // none does).
    static std::vector<std::string> JournalFrom(const std::string& prefix);
    static bool JournalHas(const std::string& entry);

    PlinthTest::PrintCapture m_print;
};

}  // namespace AudioTest
