// The scene-wide parameter buffer: its 20 definitions and their slots, the
// values a view gives, a changed view taking the next slot only once the
// render thread has released it, and an unchanged view reusing its slot
// without rewriting it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "Engine/PlinthEngine.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthSceneWideParameterBuffer.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using Buffer = PSceneWideParameterBuffer;
using Clock = std::chrono::steady_clock;

// Each test runs against a freshly started scene-wide buffer, and the engine itself starts only
// once for the whole suite. The static hooks below read a slot's bytes through the definitions'
// buffer locations, so no test hard-codes an offset.
class SceneWideParameterBufferTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The message streamed after the assertion is the engine's last error, so a failed start
        // says why.
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
    }
    static void TearDownTestSuite() { TerminateEngine(); }

    // Two slots are requested, so a changed view alternates between slot 1 and slot 0, and the
    // third changed view lands back on the first slot. The camera and ambient values set here are
    // the ones the tests read back from the slot.
    void SetUp() override
    {
        ASSERT_EQ(Buffer::initialize(2), PE_NO_ERROR);
        m_camera.m_nearPlane = 0.5f;
        m_camera.m_farPlane = 100.0f;
        // Only the diagonal entries of columns 0 and 1 are set. They reappear as elements 0 and 5
        // of the copied "Proj" floats.
        m_camera.m_projectionMatrix.setCol(0, {2.0f, 0.0f, 0.0f, 0.0f});
        m_camera.m_projectionMatrix.setCol(1, {0.0f, 4.0f, 0.0f, 0.0f});
        m_context.m_globalAmbientColor[0] = 0.125f;
        m_context.m_globalAmbientColor[1] = 0.25f;
        m_context.m_globalAmbientColor[2] = 0.5f;
    }
    // Restores a sixteen-slot buffer after every test, including the one that terminates the
    // buffer.
    void TearDown() override { ASSERT_EQ(Buffer::initialize(16), PE_NO_ERROR); }

    // Looks a definition up by name among the buffer's kDefinitionCount entries. An unknown name
    // is reported through the expectation, with the name streamed after it.
    static const PShaderParameterDefinition& Definition(const char* name)
    {
        const PShaderParameterDefinition* found =
            FindShaderParameter(Buffer::getDefinitions(), Buffer::kDefinitionCount, name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // Copies a definition's bytes out as floats, one float per four bytes of its location. For
    // example, "NearFarPlane" yields two values and "ViewProj" yields sixteen.
    static std::vector<float> Floats(const uint8_t* slot, const char* name)
    {
        const PShaderParameterDefinition& definition = Definition(name);
        std::vector<float> values(definition.m_bufferLoc.getByteSize() / 4);
        std::memcpy(values.data(), slot + definition.m_bufferLoc.m_offset, values.size() * 4);
        return values;
    }
    // Fills a default-constructed record with sizeof(Record) bytes taken from the definition's
    // offset. The cast to void* lets memcpy write into a class-typed object.
    template <class Record>
    static Record RecordAt(const uint8_t* slot, const char* name)
    {
        Record record;
        std::memcpy(static_cast<void*>(&record), slot + Definition(name).m_bufferLoc.m_offset,
                    sizeof(record));
        return record;
    }

    PCamera m_camera;
    PSceneContext m_context;
    // Viewport width and height come first, then screen width and height, matching the
    // "ViewportWidthHeight" and "ScreenWidthHeight" checks.
    PSceneWideViewSize m_view{640, 480, 1920, 1080};
};

TEST_F(SceneWideParameterBufferTest, TwentyDefinitionsLieAfterTheSizeAndBusyWords)
{
    // Asking for 15 slots yields 16. This is the only place the slot count differs from the
    // request.
    ASSERT_EQ(Buffer::initialize(15), PE_NO_ERROR);
    EXPECT_EQ(Buffer::getSlotCount(), 16u);
    const uint32_t blockSize = Buffer::getBlockSize();
    // The block size is a whole number of 16-byte rows.
    EXPECT_EQ(blockSize % 16, 0u);
    const char* const names[] = {"EyeDirWS",
                                 "EyePosWS",
                                 "Proj",
                                 "View",
                                 "ViewInv",
                                 "ViewInvTranspose",
                                 "ViewProj",
                                 "NearFarPlane",
                                 "NearTimesFarPlane",
                                 "FarMinusNearPlane",
                                 "FarMinusNearInv",
                                 "AspectRatio",
                                 "ViewportWidthHeight",
                                 "ViewportWidthHeightInv",
                                 "ScreenWidthHeight",
                                 "ScreenWidthHeightInv",
                                 "GlobalAmbientColor",
                                 "DitherNoiseTexture",
                                 "RWDeferredLightBuffer",
                                 "SceneWideParameterConstantBuffer"};
    const PShaderParameterDefinition* definitions = Buffer::getDefinitions();
    // The definitions must appear in exactly this order, since entry i is compared with names[i].
    for (uint32_t i = 0; i < Buffer::kDefinitionCount; ++i)
    {
        EXPECT_STREQ(definitions[i].m_name.c_str(), names[i]);
        EXPECT_TRUE(definitions[i].m_name.isExternal());
        // No value may start before kValuesOffset, which keeps values clear of the words at the
        // block's start. No value may run past the block's end.
        EXPECT_GE(definitions[i].m_bufferLoc.m_offset, Buffer::kValuesOffset) << names[i];
        EXPECT_LE(definitions[i].m_bufferLoc.m_offset + definitions[i].m_bufferLoc.getByteSize(),
                  blockSize)
            << names[i];
    }
    // 64 bytes is sixteen floats, one 4x4 matrix.
    EXPECT_EQ(Definition("ViewProj").m_bufferLoc.getByteSize(), 64u);
    // The texture record is eight bytes plus two pointers, so its size follows the pointer width:
    // 24 bytes with 8-byte pointers.
    EXPECT_EQ(Definition("DitherNoiseTexture").m_bufferLoc.getByteSize(), 8 + 2 * sizeof(void*));
    // The last slot's constant buffer has the same fixed size as every other.
    EXPECT_EQ(Buffer::getConstantBuffer(15)->m_size, Buffer::kConstantBufferSize);
}

TEST_F(SceneWideParameterBufferTest, AViewGivesItsValues)
{
    // The first update after SetUp fills slot 1, not slot 0.
    const uint8_t* slot = Buffer::update(m_camera, &m_context, m_view);
    ASSERT_EQ(slot, Buffer::getSlot(1));
    uint32_t size = 0;
    // A slot's first four bytes hold its own block size.
    std::memcpy(&size, slot, 4);
    EXPECT_EQ(size, Buffer::getBlockSize());
    // No world matrix: the identity.
    EXPECT_EQ(Floats(slot, "EyeDirWS"), (std::vector<float>{0, 0, 1, 0}));
    EXPECT_EQ(Floats(slot, "EyePosWS"), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(Floats(slot, "NearFarPlane"), (std::vector<float>{0.5f, 100.0f}));
    EXPECT_EQ(Floats(slot, "NearTimesFarPlane"), (std::vector<float>{50.0f}));
    EXPECT_EQ(Floats(slot, "FarMinusNearPlane"), (std::vector<float>{99.5f}));
    EXPECT_EQ(Floats(slot, "FarMinusNearInv"), (std::vector<float>{1.0f / 99.5f}));
    EXPECT_EQ(Floats(slot, "AspectRatio"), (std::vector<float>{0.5f}));
    EXPECT_EQ(Floats(slot, "ViewportWidthHeight"), (std::vector<float>{640, 480}));
    // Each inverse is the reciprocal of the matching viewport value.
    EXPECT_EQ(Floats(slot, "ViewportWidthHeightInv"), (std::vector<float>{1.0f / 640, 1.0f / 480}));
    EXPECT_EQ(Floats(slot, "ScreenWidthHeight"), (std::vector<float>{1920, 1080}));
    EXPECT_EQ(Floats(slot, "GlobalAmbientColor"), (std::vector<float>{0.125f, 0.25f, 0.5f}));
    // With no world matrix the view is the identity, so the view-projection equals the projection.
    const std::vector<float> projection = Floats(slot, "Proj");
    EXPECT_EQ(projection[0], 2.0f);
    EXPECT_EQ(projection[5], 4.0f);
    EXPECT_EQ(Floats(slot, "ViewProj"), projection);

    const auto texture =
        RecordAt<PShaderParameterCaptureBufferTexture2D>(slot, "DitherNoiseTexture");
    // The type tags are compared as raw numbers. Both resource pointers stay null because nothing
    // was bound to them.
    EXPECT_EQ(texture.m_parameterType, 66u);
    EXPECT_EQ(texture.m_texture, nullptr);
    const auto light =
        RecordAt<PShaderParameterCaptureBufferRWStructuredBuffer>(slot, "RWDeferredLightBuffer");
    EXPECT_EQ(light.m_parameterType, 73u);
    EXPECT_EQ(light.m_rwStructuredBuffer, nullptr);
    const auto constants =
        RecordAt<PShaderParameterCaptureConstantBuffer>(slot, "SceneWideParameterConstantBuffer");
    EXPECT_EQ(constants.m_parameterType, 74u);
    // The constant-buffer record points at the constant buffer belonging to the same slot.
    EXPECT_EQ(constants.m_constantBuffer, Buffer::getConstantBuffer(1));

    // A camera placed at (1, 2, 3).
    PWorldMatrix world;
    // The view matrices must be rebuilt before the update, or the slot would still describe the
    // camera at the origin.
    world.m_matrix.setTranslation({1.0f, 2.0f, 3.0f});
    m_camera.m_localToWorldMatrix = &world;
    m_camera.updateViewMatrices();
    slot = Buffer::update(m_camera, &m_context, m_view);
    EXPECT_EQ(Floats(slot, "EyePosWS"), (std::vector<float>{1, 2, 3, 1}));
    // Elements 12 to 15 of the inverse view are its last column, which holds the camera's position
    // with w equal to 1.
    const std::vector<float> viewInverse = Floats(slot, "ViewInv");
    EXPECT_EQ(std::vector<float>(viewInverse.begin() + 12, viewInverse.end()),
              (std::vector<float>{1, 2, 3, 1}));
    // The camera must not keep a pointer to the local world matrix once this test ends.
    m_camera.m_localToWorldMatrix = nullptr;
}

TEST_F(SceneWideParameterBufferTest, AnUnchangedViewReusesItsSlotWithoutRewritingIt)
{
    // A marker is written straight into the slot. If the second update rewrote the slot, the
    // marker would be gone.
    uint8_t* first = Buffer::update(m_camera, &m_context, m_view);
    const uint32_t offset = Definition("NearFarPlane").m_bufferLoc.m_offset;
    const float marker = -7.0f;
    std::memcpy(first + offset, &marker, 4);
    // The same camera, context and view give back the same slot pointer.
    EXPECT_EQ(Buffer::update(m_camera, &m_context, m_view), first);
    float kept = 0;
    std::memcpy(&kept, first + offset, 4);
    EXPECT_EQ(kept, marker);

    // A changed view takes the next slot; without a scene context the
    // context's values keep what that slot held.
    m_camera.m_nearPlane = 1.0f;
    uint8_t* second = Buffer::update(m_camera, &m_context, m_view);
    EXPECT_NE(second, first);
    m_camera.m_nearPlane = 2.0f;
    // This is the second change with two slots, so the update wraps onto the first slot. The near
    // plane overwrites the marker, while the ambient colour is still what the first update wrote.
    uint8_t* third = Buffer::update(m_camera, nullptr, m_view);
    EXPECT_EQ(third, first);
    EXPECT_EQ(Floats(third, "NearFarPlane"), (std::vector<float>{2.0f, 100.0f}));
    EXPECT_EQ(Floats(third, "GlobalAmbientColor"), (std::vector<float>{0.125f, 0.25f, 0.5f}));
}

TEST_F(SceneWideParameterBufferTest, ASlotIsReusedOnlyAfterTheRenderThreadReleasedIt)
{
    // The time limit turns a hang in the blocking update into a failure.
    PlinthTest::RunWithTimeLimit(
        [this]
        {
            uint8_t* busy = Buffer::update(m_camera, &m_context, m_view);
            // Two outstanding uses keep this slot busy. The next change takes the other slot, and
            // the change after that wraps back onto this one.
            Buffer::addUses(busy, 2);
            m_camera.m_nearPlane = 1.0f;
            EXPECT_NE(Buffer::update(m_camera, &m_context, m_view), busy);

            // A slow render thread plays the two draws that use the first slot.
            std::atomic<int64_t> releasedAt{0};
            // This thread stands in for a render thread. It releases the two uses 60 ms apart and
            // stamps the time just before the last release.
            std::thread renderThread(
                [busy, &releasedAt]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    Buffer::releaseUse(busy);
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    // Because the stamp precedes the final release, an update that returned before
                    // that release would carry an earlier time than the stamp.
                    releasedAt = Clock::now().time_since_epoch().count();
                    Buffer::releaseUse(busy);
                });
            m_camera.m_nearPlane = 3.0f;
            // This update wraps onto the busy slot, so it can return only after both uses are
            // released.
            uint8_t* reused = Buffer::update(m_camera, &m_context, m_view);
            const int64_t returnedAt = Clock::now().time_since_epoch().count();
            renderThread.join();
            EXPECT_EQ(reused, busy);
            EXPECT_NE(releasedAt.load(), 0);
            // If the update returned at or after the stamp, it waited for the last release.
            EXPECT_GE(returnedAt, releasedAt.load());
            EXPECT_EQ(Buffer::getUseCount(reused), 0u);
            // The reused slot is rewritten with the new near plane.
            EXPECT_EQ(Floats(reused, "NearFarPlane"), (std::vector<float>{3.0f, 100.0f}));
        });
}

// A start without memory for the slots' constant buffers fails whole and
// leaves nothing behind; the next start succeeds.
TEST_F(SceneWideParameterBufferTest, AStartWithoutMemoryForTheConstantBuffersFails)
{
    // Captures the error the failed start prints.
    PlinthTest::PrintCapture capture;
    // Refuses every allocation of exactly sizeof(PConstantBuffer) bytes and lets all other sizes
    // through.
    SetAllocationFilter([](size_t size, size_t) { return size != sizeof(PConstantBuffer); });
    const PResult result = Buffer::initialize(4);
    // The filter is cleared before any check, so later allocations succeed even if an expectation
    // fails.
    SetAllocationFilter(nullptr);
    EXPECT_EQ(result, PE_OUT_OF_MEMORY);
    EXPECT_NE(capture.all().find("Unable to allocate the scene wide constant buffers"),
              std::string::npos);
    // After the failed start there are no slots, and both lookups of slot 0 give null.
    EXPECT_EQ(Buffer::getSlotCount(), 0u);
    EXPECT_EQ(Buffer::getSlot(0), nullptr);
    EXPECT_EQ(Buffer::getConstantBuffer(0), nullptr);

    // Each of the four slots gets a constant buffer of its own, all the same size.
    ASSERT_EQ(Buffer::initialize(4), PE_NO_ERROR);
    ASSERT_NE(Buffer::getConstantBuffer(3), nullptr);
    EXPECT_EQ(Buffer::getConstantBuffer(3)->m_size, Buffer::getConstantBuffer(0)->m_size);
    EXPECT_NE(Buffer::getConstantBuffer(3), Buffer::getConstantBuffer(0));
}

TEST_F(SceneWideParameterBufferTest, ACaptureNeedsTheBufferAndACamera)
{
    // With the buffer started and a camera given, a capture returns the slot that update would
    // fill first.
    EXPECT_EQ(CaptureSceneWideParameters(&m_camera, &m_context, m_view), Buffer::getSlot(1));
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(CaptureSceneWideParameters(nullptr, &m_context, m_view), nullptr);
    EXPECT_NE(capture.all().find("No current camera - cannot build scene wide parameter buffer."),
              std::string::npos);
    // After terminate there are no definitions, so the capture refuses. TearDown starts the buffer
    // again.
    Buffer::terminate();
    EXPECT_EQ(CaptureSceneWideParameters(&m_camera, &m_context, m_view), nullptr);
    EXPECT_NE(capture.all().find("No scene wide parameter definitions - cannot build scene wide "
                                 "parameter buffer."),
              std::string::npos);
}

}  // namespace
