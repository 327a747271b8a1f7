// The kit's sound bridge on the audio interface's sound system.
#include "scaleform/PlinthScaleformAudio.h"

#include <gtest/gtest.h>

#include <string>

#include "plinthengine/core/audio/AudioTestSupport.h"
#include "scaleform/PlinthScaleformMovie.h"
#include "scaleform/PlinthUtilityScaleform.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PScaleform;

// Each test calls start() itself, so the test without a sound system can leave the audio fixture
// stopped; TearDown ends the bridge first, then the module, then the audio fixture, and calls the
// bridge's terminate even where initialize failed or the test already ended it.
class ScaleformAudioTest : public AudioTest::AudioFixture
{
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
    }
    void TearDown() override
    {
        m_bridge.terminate();
        m_module.terminate();
        AudioFixture::TearDown();
    }

    PUtilityScaleform m_module;
    PScaleformAudioFmod m_bridge;
};

TEST_F(ScaleformAudioTest, TheBridgeRunsOnTheAudioSystemAndHandsItsStateToTheMovies)
{
    ASSERT_EQ(start(), PE_NO_ERROR);
    ASSERT_EQ(m_bridge.initialize(), PE_NO_ERROR);
    ASSERT_NE(m_bridge.getSoundRenderer(), nullptr);
    EXPECT_EQ(m_bridge.getSoundRenderer()->GetSystem(), system());
    EXPECT_TRUE(m_bridge.getSoundRenderer()->IsUpdateThreadRunning());
    ASSERT_NE(m_bridge.getAudioState(), nullptr);
    EXPECT_EQ(m_bridge.getAudioState()->GetMaxTimeDifference(), 0.1f);
    EXPECT_EQ(m_bridge.getAudioState()->GetCheckFrameInterval(), 15u);
    EXPECT_EQ(m_bridge.getAudioState()->GetSyncType(), Scaleform::GFx::Audio::AudioMaster);
    // The bridge hands its audio state to the movie base, so every movie made afterwards plays
    // through this one state.
    EXPECT_EQ(PScaleformMovieBase::GetAudio(), m_bridge.getAudioState());

    m_bridge.terminate();
    // Ending the bridge also takes its state back from the movie base, so later movies get no
    // audio state.
    EXPECT_EQ(PScaleformMovieBase::GetAudio(), nullptr);
    EXPECT_EQ(m_bridge.getSoundRenderer(), nullptr);
    // The audio system ends without error once the bridge has let go of it.
    EXPECT_EQ(Audio().terminate(), PE_NO_ERROR);
}

// No thread for the renderer's updates (a low `ulimit -u`, no memory): the
// renderer refuses the system and stays as it was, the bridge says once that
// no sound will play and stays empty, and the game goes on silent; with
// threads again, the same renderer takes the system.
TEST_F(ScaleformAudioTest, WithoutAThreadForItsUpdatesTheBridgeStaysEmptyAndMoviesPlaySilent)
{
    ASSERT_EQ(start(), PE_NO_ERROR);
    // The switch must be turned off again at 157, before the same renderer is tried at 167, or
    // that retry would fail too.
    Scaleform::Sound::RefuseUpdateThreadsForTests(true);
    EXPECT_EQ(m_bridge.initialize(), PE_UNKNOWN_ERROR);
    // Adopt takes over the reference that CreateSoundRenderer returned rather than adding one, so
    // the Ptr holds the only reference.
    const Scaleform::Ptr<Scaleform::Sound::SoundRendererFMOD> renderer =
        Scaleform::Ptr<Scaleform::Sound::SoundRendererFMOD>::Adopt(
            Scaleform::Sound::SoundRendererFMOD::CreateSoundRenderer());
    ASSERT_TRUE(renderer);
    EXPECT_FALSE(renderer->Initialize(system()));
    EXPECT_EQ(renderer->GetSystem(), nullptr);
    EXPECT_FALSE(renderer->IsUpdateThreadRunning());
    Scaleform::Sound::RefuseUpdateThreadsForTests(false);

    const std::string errors = m_print.text(PRINT_ERROR);
    const std::string said = "Error! Can not initialize sound system. No sound will be playing.";
    EXPECT_NE(errors.find(said), std::string::npos) << errors;
    // The first and last matches being at the same place means the error was printed exactly once.
    EXPECT_EQ(errors.find(said), errors.rfind(said)) << errors;
    EXPECT_EQ(m_bridge.getSoundRenderer(), nullptr);
    EXPECT_EQ(m_bridge.getAudioState(), nullptr);
    EXPECT_EQ(PScaleformMovieBase::GetAudio(), nullptr);

    EXPECT_TRUE(renderer->Initialize(system()));
    EXPECT_EQ(renderer->GetSystem(), system());
    EXPECT_TRUE(renderer->IsUpdateThreadRunning());
    renderer->Finalize();
    EXPECT_FALSE(renderer->IsUpdateThreadRunning());
}

TEST_F(ScaleformAudioTest, WithoutASoundSystemTheBridgeStaysEmptyAndMoviesPlaySilent)
{
    // start() is never called here, so the bridge finds no sound system to run on.
    EXPECT_EQ(m_bridge.initialize(), PE_UNKNOWN_ERROR);
    EXPECT_TRUE(m_print.contains(
        PRINT_ERROR, "Error! Can not initialize sound system. No sound will be playing."));
    EXPECT_EQ(m_bridge.getSoundRenderer(), nullptr);
    EXPECT_EQ(m_bridge.getAudioState(), nullptr);
    EXPECT_EQ(PScaleformMovieBase::GetAudio(), nullptr);
}

}  // namespace
