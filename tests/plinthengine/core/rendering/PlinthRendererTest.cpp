// The renderer's recording side on Mesa's software renderer: frames recorded
// on one thread and played by the render thread into targets and the window,
// read back pixel by pixel; lists split at segment boundaries; a full ring
// that waits for playback instead of overwriting; the scene and target rules
// of recording.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "rendering/PlinthRenderer.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"
#include "tests/plinthengine/core/rendering/RendererGLTestSupport.h"

namespace
{

using namespace std::chrono_literals;
using namespace Plinth;
using namespace Plinth::PRendering;
using RendererGLTest::OwnedRenderer;
using RendererGLTest::TargetTexture;

using RendererTest = RendererGLTest::RendererFixture;

// A renderer with the application's ring sizes.
OwnedRenderer ApplicationRenderer()
{
    return OwnedRenderer(kApplicationCaptureBytes, kApplicationCommandBytes);
}

// Rings of 16 segments of 4 records and 128 bytes of extra data each.
constexpr uint32_t kSmallRecordsPerSegment = 4;
// 2,048 bytes of extra data, which is 128 bytes per segment across 16 segments. A request for more
// than 128 bytes cannot fit in any one segment and is refused.
constexpr uint32_t kSmallCaptureBytes = 16 * 128;
// 16 × 4 = 64 records in all. Recording more than 64 commands therefore wraps round the ring.
constexpr uint32_t kSmallCommandBytes = 16 * kSmallRecordsPerSegment * kRenderCommandCapacityBytes;

// A call command's data: the log it appends its index to.
struct LogEntry
{
    // The vector belongs to the test. The entry is read on the render thread, so the vector has to
    // outlive the flush that plays the entry.
    std::vector<int>* m_log;
    int m_index;
};

// Runs on the render thread at playback. The order of the log is therefore the order of playback,
// and the tests compare it against Sequence.
void AppendIndex(PRenderCallArguments* arguments)
{
    // m_user points at the extra bytes that RecordLogEntry filled with a LogEntry.
    const auto* entry = reinterpret_cast<const LogEntry*>(arguments->m_user);
    entry->m_log->push_back(entry->m_index);
}

PResult RecordLogEntry(PRenderer& renderer, std::vector<int>& log, int index)
{
    void* extra = nullptr;
    // Reserves room for one LogEntry in the capture ring and hands back its address through extra.
    // The entry is written only after the record exists.
    const PResult result = renderer.recordFunctionCall(&AppendIndex, sizeof(LogEntry), &extra);
    // When recording is refused, extra is left as it was passed in, here nullptr. Writing through
    // it would then dereference null.
    if (result == PE_NO_ERROR)
    {
        *static_cast<LogEntry*>(extra) = {&log, index};
    }
    return result;
}

// Blocks the render thread in the middle of playback. The extra data holds a pointer to the flag,
// not the flag itself, so that the test thread can set the flag later.
void WaitForGate(PRenderCallArguments* arguments)
{
    // m_user points at the stored pointer, so it is dereferenced once to reach the atomic.
    const auto* gate = *reinterpret_cast<std::atomic<bool>* const*>(arguments->m_user);
    while (!gate->load())
    {
        std::this_thread::sleep_for(1ms);
    }
}

// The log expected when commands 0 to count-1 each play exactly once, in recording order.
std::vector<int> Sequence(int count)
{
    std::vector<int> sequence(count);
    for (int i = 0; i < count; ++i)
    {
        sequence[i] = i;
    }
    return sequence;
}

// ---------------------------------------------------------------------------
// Ring set-up

TEST(RendererRingsTest, ApplicationRingsKeepTheirRecordCountsWithWiderRecords)
{
    // 7,281 records of 144 bytes in 16 segments of 455, after 1 MB of extra
    // data in 16 segments of 64 KB.
    alignas(16) static uint8_t memory[PRendererBase::GetRingMemorySize(kApplicationCaptureBytes,
                                                                       kApplicationCommandBytes)];
    // The memory is static and 16-byte aligned. Both rings are carved out of it, the capture ring
    // first and the command ring straight after.
    PRendererForJobs renderer;
    ASSERT_EQ(renderer.setUpRings(memory, kApplicationCaptureBytes, kApplicationCommandBytes),
              PE_NO_ERROR);
    EXPECT_EQ(renderer.m_captureRing.getStart(), memory);
    // 16 segments × 65,536 bytes = 1,048,576, the whole capture ring.
    EXPECT_EQ(renderer.m_captureRing.getEnd() - memory, 1048576);
    EXPECT_EQ(renderer.m_captureRing.getSegmentSize(), 65536u);
    EXPECT_EQ(renderer.m_commandRing.getStart(), memory + 1048576);
    // 7,281 × 144 = 1,048,464 bytes. Sixteen segments of 455 records make 7,280, one fewer than
    // the ring holds.
    EXPECT_EQ(renderer.m_commandRing.getEnd() - renderer.m_commandRing.getStart(), 7281 * 144);
    EXPECT_EQ(renderer.m_commandRing.getSegmentSize(), 455u * 144u);
    // The limit mark starts at the end of the first segment: 455 × 144 = 65,520 bytes past the
    // start.
    EXPECT_EQ(renderer.m_commandRing.getLimitMark(), renderer.m_commandRing.getStart() + 455 * 144);
    // Nothing has been recorded yet, so there is no list.
    EXPECT_EQ(renderer.m_firstCommand, nullptr);
    // A job renderer without a fence slot submits nothing.
    PRenderCommand* command = nullptr;
    // The first allocation starts the list.
    ASSERT_EQ(renderer.allocateRenderCommand(&command), PE_NO_ERROR);
    EXPECT_EQ(renderer.submit(), PE_NO_ERROR);
    // Submit succeeds but hands nothing over: the list still begins at the same command.
    EXPECT_EQ(renderer.m_firstCommand, command);
}

TEST(RendererRingsTest, AListThatIsNotHandedOverNeverCrossesItsSegment)
{
    // A job renderer without a fence slot keeps its list: once the segment is
    // full, recording is refused instead of running into the next segments.
    alignas(16) static uint8_t
        memory[PRendererBase::GetRingMemorySize(kSmallCaptureBytes, kSmallCommandBytes)];
    PRendererForJobs renderer;
    ASSERT_EQ(renderer.setUpRings(memory, kSmallCaptureBytes, kSmallCommandBytes), PE_NO_ERROR);
    PRenderCommand* command = nullptr;
    void* extra = nullptr;
    // Each record takes 16 bytes of extra data: 4 × 16 = 64 of the 128 in the first capture
    // segment. So it is the command segment, not the capture segment, that runs out here.
    for (uint32_t i = 0; i < kSmallRecordsPerSegment; ++i)
    {
        ASSERT_EQ(renderer.allocateRenderCommandWithExtraData(16, &command, &extra), PE_NO_ERROR);
    }
    PlinthTest::PrintCapture capture;
    // The fifth record is refused even with no extra data, because the segment's four slots are
    // used.
    EXPECT_EQ(renderer.allocateRenderCommandWithExtraData(0, &command, &extra), PE_OUT_OF_MEMORY);
    EXPECT_EQ(command, nullptr);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Failed to allocate PRenderCommand in ring buffer"));
    // The end of the list stops exactly at the segment's limit mark, four records in.
    EXPECT_EQ(renderer.m_endOfList, renderer.m_firstCommand + kSmallRecordsPerSegment);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(renderer.m_endOfList),
              renderer.m_commandRing.getLimitMark());
}

TEST(RendererRingsTest, TheCameraGivesTheCameraAndViewMatrices)
{
    using Vectormath::Scalar::Aos::Matrix4;
    using Vectormath::Scalar::Aos::Vector4;
    // The columns send x to (0,1,0) and y to (−1,0,0), a quarter turn about z, and place the
    // camera at (5,−2,3).
    const Matrix4 placed(Vector4(0, 1, 0, 0), Vector4(-1, 0, 0, 0), Vector4(0, 0, 1, 0),
                         Vector4(5, -2, 3, 1));
    PWorldMatrix world;
    world.setMatrix4x3(PMatrix4x3(placed));
    PCamera camera;
    camera.m_localToWorldMatrix = &world;
    PRenderer renderer;
    int capture = 0;
    // A non-null scene-wide capture, which setCamera is expected to clear.
    renderer.m_sceneWideCapture = &capture;
    renderer.setCamera(&camera);
    EXPECT_EQ(renderer.m_currentCamera, &camera);
    EXPECT_EQ(renderer.m_sceneWideCapture, nullptr);
    auto expectTranslation = [](const Matrix4& matrix, float x, float y, float z)
    {
        EXPECT_FLOAT_EQ(matrix.getTranslation().getX(), x);
        EXPECT_FLOAT_EQ(matrix.getTranslation().getY(), y);
        EXPECT_FLOAT_EQ(matrix.getTranslation().getZ(), z);
    };
    // The view matrix's translation is −Rᵀt. Dotting t = (5,−2,3) with the three columns gives
    // (−2,−5,3), which negated is (2,5,−3).
    expectTranslation(renderer.m_cameraMatrix, 5, -2, 3);
    // World to view undoes the rotation too: the camera's position maps to
    // the origin.
    expectTranslation(renderer.m_viewMatrix, 2, 5, -3);
    // Without a world matrix the camera matrix inverts the view matrix.
    camera.m_localToWorldMatrix = nullptr;
    // The previous view matrix is given directly, so the camera matrix has to be recovered by
    // inverting it back to (5,−2,3).
    camera.m_viewMatrix = PMatrix4x3(renderer.m_viewMatrix);
    renderer.setCamera(&camera);
    expectTranslation(renderer.m_cameraMatrix, 5, -2, 3);
}

TEST(RendererRingsTest, JobRenderersAreBuiltOverTheSceneContext)
{
    int context = 0;
    PArray<PRendererForJobs, 16> renderers;
    // Builds three renderers into the array. Each shares the one context and has no fence slot.
    ASSERT_EQ(PRendererForJobs::CreateJobRenderers(renderers, 3, &context), PE_NO_ERROR);
    ASSERT_EQ(renderers.getCount(), 3u);
    for (const PRendererForJobs& renderer : renderers)
    {
        EXPECT_EQ(renderer.m_sceneContext, &context);
        EXPECT_EQ(renderer.m_fenceSlot, nullptr);
    }
    const PRendererForJobs* first = renderers.getElements();
    // A second call, even with a null context, leaves the array's storage where it was.
    EXPECT_EQ(PRendererForJobs::CreateJobRenderers(renderers, 3, nullptr), PE_NO_ERROR);
    EXPECT_EQ(renderers.getElements(), first);
}

// ---------------------------------------------------------------------------
// Frames into targets and the window

// The window cleared to one colour, a 16 x 16 target cleared to another and
// copied stretched into the window, read back as the viewport's RGB rows.
// msaaType 5 draws into a 4-sample image, resolved into the texture when the
// target is replaced.
void RecordTargetFrame(PRenderer& renderer, TargetTexture& target, std::vector<uint8_t>& pixels)
{
    // The window's full 64 × 64 rectangle.
    ASSERT_EQ(renderer.setViewport(0, 0, 64, 64), PE_NO_ERROR);
    // ARGB 0xFF102030 gives red 0x10, green 0x20 and blue 0x30, the colour expected outside the
    // copied rectangle.
    ASSERT_EQ(renderer.setClearColorARGB(0xFF102030), PE_NO_ERROR);
    ASSERT_EQ(renderer.beginScene(CLEAR_COLOR_AND_DEPTH), PE_NO_ERROR);
    ASSERT_EQ(renderer.endScene(), PE_NO_ERROR);
    // Binding the target makes its 16-pixel width the viewport's width.
    ASSERT_EQ(renderer.setColorTarget(&target.binding, 0), PE_NO_ERROR);
    EXPECT_EQ(renderer.m_viewport[2], 16);
    // Each channel is n/255, so it converts back to exactly the bytes 0x40, 0xC0 and 0x80.
    ASSERT_EQ(renderer.setClearColor(0x40 / 255.0f, 0xC0 / 255.0f, 0x80 / 255.0f, 1.0f),
              PE_NO_ERROR);
    ASSERT_EQ(renderer.beginScene(CLEAR_COLOR), PE_NO_ERROR);
    ASSERT_EQ(renderer.endScene(), PE_NO_ERROR);
    // Unbinding restores the window's 64-pixel viewport.
    ASSERT_EQ(renderer.setColorTarget(nullptr, 0), PE_NO_ERROR);
    EXPECT_EQ(renderer.m_viewport[2], 64);
    // Copies to x 8, y 16 with size 32 × 24, which covers x 8 to 39 and y 16 to 39.
    ASSERT_EQ(renderer.stretchBlitToBackBuffer(&target.binding, 8, 16, 32, 24, 0), PE_NO_ERROR);
    // Only a read is recorded here. The pixels are filled when the render thread plays the list.
    ASSERT_EQ(renderer.copyViewportImage(pixels.data()), PE_NO_ERROR);
    ASSERT_EQ(renderer.submit(), PE_NO_ERROR);
    // After the sync, playback has finished and pixels holds the window. Because ASSERT returns
    // early from this void function, the caller still goes on to check the pixels.
    ASSERT_EQ(renderer.flushAndSyncRenderThread(), PE_NO_ERROR);
}

TEST_F(RendererTest, AFrameThroughATargetLandsInTheWindowPixelExact)
{
    const GLint maximumSamples = GetInteger(GL_MAX_SAMPLES_EXT);
    for (const uint8_t msaaType : {uint8_t(0), kMSAATypeFourSamples})
    {
        SCOPED_TRACE(testing::Message() << "MSAA type " << int(msaaType));
        // When the context offers too few samples, this is recorded as a failure and the case is
        // not run.
        if (msaaType != 0 && maximumSamples < 4)
        {
            ADD_FAILURE() << "the context offers " << maximumSamples << " samples";
            continue;
        }
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                OwnedRenderer renderer = ApplicationRenderer();
                ASSERT_EQ(renderer.initializeResult(), PE_NO_ERROR);
                TargetTexture target(16, 16, TEXTURE_FORMAT_RGBA8, msaaType);
                // 64 × 64 × 3 = 12,288 RGB bytes, prefilled with 0xEE so that any pixel the copy
                // never wrote shows as wrong.
                std::vector<uint8_t> pixels(64 * 64 * 3, 0xEE);
                PlinthTest::PrintCapture capture;
                RecordTargetFrame(*renderer, target, pixels);
                // The frame must print no errors at all.
                EXPECT_EQ(capture.text(PRINT_ERROR), "");
                if (msaaType != 0)
                {
                    // A 4-sample target draws into a render buffer of its own, separate from the
                    // texture.
                    EXPECT_NE(target.target->m_renderBuffer, 0u);
                }
                // Rows bottom first; the copy covers x 8 to 39, y 16 to 39.
                int wrong = 0;
                for (int y = 0; y < 64; ++y)
                {
                    for (int x = 0; x < 64; ++x)
                    {
                        const bool inside = x >= 8 && x < 40 && y >= 16 && y < 40;
                        // Three bytes per pixel. For example, pixel (8,16) starts at (16 × 64 + 8)
                        // × 3 = 3,096.
                        const uint8_t* pixel = &pixels[(y * 64 + x) * 3];
                        const uint8_t expected[3] = {uint8_t(inside ? 0x40 : 0x10),
                                                     uint8_t(inside ? 0xC0 : 0x20),
                                                     uint8_t(inside ? 0x80 : 0x30)};
                        // Every wrong pixel is counted, but only the first three are reported.
                        if (std::memcmp(pixel, expected, 3) != 0 && ++wrong <= 3)
                        {
                            ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(pixel[0])
                                          << " " << int(pixel[1]) << " " << int(pixel[2]);
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
            });
    }
}

TEST_F(RendererTest, StretchBlitsBetweenTargetsCopyResolveAndReadTheBackBuffer)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            OwnedRenderer renderer = ApplicationRenderer();
            TargetTexture small(8, 8);
            TargetTexture large(32, 32);
            TargetTexture multisampled(32, 32, TEXTURE_FORMAT_RGBA8, kMSAATypeFourSamples);
            TargetTexture windowSized(64, 64);
            PRenderer& r = *renderer;
            // small: red; multisampled: blue, never resolved by a rebind (flag
            // bit 0 off), so only the blit's resolve brings it to the texture.
            multisampled.target->m_renderTargetFlags = 0;
            // Clears each of the two targets in turn, binding it, setting its colour and running
            // an empty scene.
            for (auto [target, color] :
                 {std::pair{&small, 0xFFFF0000u}, std::pair{&multisampled, 0xFF0000FFu}})
            {
                ASSERT_EQ(r.setColorTarget(&target->binding, 0), PE_NO_ERROR);
                ASSERT_EQ(r.setClearColorARGB(color), PE_NO_ERROR);
                ASSERT_EQ(r.beginScene(CLEAR_COLOR), PE_NO_ERROR);
                ASSERT_EQ(r.endScene(), PE_NO_ERROR);
            }
            // Unbinding before setting the window viewport keeps the window clear on the back
            // buffer.
            ASSERT_EQ(r.setColorTarget(nullptr, 0), PE_NO_ERROR);
            // The window: green.
            ASSERT_EQ(r.setViewport(0, 0, 64, 64), PE_NO_ERROR);
            ASSERT_EQ(r.setClearColorARGB(0xFF00FF00), PE_NO_ERROR);
            ASSERT_EQ(r.beginScene(CLEAR_COLOR), PE_NO_ERROR);
            ASSERT_EQ(r.endScene(), PE_NO_ERROR);
            // The 8 × 8 red target is stretched over all of the 32 × 32 one, so both corners read
            // red.
            ASSERT_EQ(r.stretchBlit(&small.binding, &large.binding, 0), PE_NO_ERROR);
            TargetTexture filtered(16, 4);
            ASSERT_EQ(r.stretchBlitToTarget(&small.binding, filtered.target.get(), 1), PE_NO_ERROR);
            TargetTexture resolved(32, 32);
            // The source has no rebind resolve, so the blue reaches the resolved texture only
            // through this blit.
            ASSERT_EQ(r.stretchBlit(&multisampled.binding, &resolved.binding, 0), PE_NO_ERROR);
            // A null source reads the back buffer, so the window's green lands in the 64 × 64
            // target.
            ASSERT_EQ(r.stretchBlit(nullptr, &windowSized.binding, 0), PE_NO_ERROR);
            ASSERT_EQ(r.submit(), PE_NO_ERROR);
            ASSERT_EQ(r.flushAndSyncRenderThread(), PE_NO_ERROR);

            // Held for the direct GL reads below, which run only after playback has finished.
            PRenderContextLock lock;
            auto texel = [](PTexture2D& texture, int x, int y)
            {
                // Four bytes per RGBA texel, for the whole level-0 image.
                std::vector<uint8_t> data(size_t(texture.m_width) * texture.m_height * 4);
                glBindTexture(GL_TEXTURE_2D, texture.getGLName(0));
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
                glBindTexture(GL_TEXTURE_2D, 0);
                const uint8_t* p = &data[(size_t(y) * texture.m_width + x) * 4];
                // Packs red, green and blue as 0xRRGGBB and drops alpha, so the value can be
                // compared with the ARGB clear colours minus their alpha byte.
                return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            };
            EXPECT_EQ(texel(large.texture, 0, 0), 0xFF0000u);
            EXPECT_EQ(texel(large.texture, 31, 31), 0xFF0000u);
            EXPECT_EQ(texel(filtered.texture, 15, 3), 0xFF0000u);
            // Texel (17,5) lies inside the 32 × 32 target.
            EXPECT_EQ(texel(resolved.texture, 17, 5), 0x0000FFu);
            EXPECT_EQ(texel(windowSized.texture, 63, 0), 0x00FF00u);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        });
}

TEST_F(RendererTest, ClearColoursAndBackBufferSizeReachTheInterface)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            OwnedRenderer renderer = ApplicationRenderer();
            // The viewport starts as the back buffer.
            EXPECT_EQ(renderer->m_viewport[2], 64);
            EXPECT_EQ(renderer->m_viewport[3], 64);
            // ARGB 0xFF727A6E into slot 0, which the interface receives only after playback.
            ASSERT_EQ(renderer->setClearColorARGBIndexed(0xFF727A6E, 0), PE_NO_ERROR);
            ASSERT_EQ(renderer->submit(), PE_NO_ERROR);
            ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
            float color[4] = {};
            PRenderInterfaceGL::getInstance().getClearColor(color);
            EXPECT_FLOAT_EQ(color[0], 0x72 / 255.0f);
            EXPECT_FLOAT_EQ(color[1], 0x7A / 255.0f);
            EXPECT_FLOAT_EQ(color[2], 0x6E / 255.0f);
            // An alpha byte of 0xFF converts to exactly 1.0.
            EXPECT_EQ(color[3], 1.0f);
            uint32_t width = 0;
            uint32_t height = 0;
            uint32_t rowBytes = 0;
            PRenderInterfaceGL::getInstance().getBackBufferSize(&width, &height, &rowBytes);
            EXPECT_EQ(width, 64u);
            // 192 = 64 pixels × 3 bytes, RGB rows without padding.
            EXPECT_EQ(rowBytes, 192u);
            // The renderer's viewport does not follow the resize until the targets are next
            // changed.
            PRenderInterfaceGL::getInstance().resizeBackBuffer(50, 30);
            EXPECT_EQ(PRenderInterfaceGL::getInstance().getBackBufferColor().m_width, 50u);
            EXPECT_STREQ(PRenderInterfaceGL::getInstance().getBackBufferDepth().m_format,
                         "DEPTH24S8");
            // The back-buffer rectangle comes back once no target is bound.
            ASSERT_EQ(renderer->setColorTarget(nullptr, 2), PE_NO_ERROR);
            EXPECT_EQ(renderer->m_viewport[2], 50);
            EXPECT_EQ(renderer->m_viewport[3], 30);
        });
}

// ---------------------------------------------------------------------------
// Segments and the full ring

TEST_F(RendererTest, ListsSplitAtSegmentBoundariesAndPlayEveryCommandOnceInOrder)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // Small rings: 64 records in 16 segments of 4.
            OwnedRenderer renderer(kSmallCaptureBytes, kSmallCommandBytes);
            ASSERT_EQ(renderer.initializeResult(), PE_NO_ERROR);
            auto* const start =
                reinterpret_cast<PRenderCommand*>(renderer->m_commandRing.getStart());
            std::vector<int> log;
            // Three commands over the 4 records of a segment, again and again
            // round the ring.
            constexpr int kCommands = 150;
            // 150 records against a 64-record ring, so recording wraps round it more than twice.
            for (int i = 0; i < kCommands; ++i)
            {
                ASSERT_EQ(RecordLogEntry(*renderer, log, i), PE_NO_ERROR);
                // Ten records have been made by now, so two segment boundaries have been crossed.
                if (i == 9)
                {
                    // Submitted before records 4 and 8: the list now starts
                    // two segments on.
                    EXPECT_EQ(renderer->m_firstCommand, start + 2 * kSmallRecordsPerSegment);
                }
            }
            ASSERT_EQ(renderer->submit(), PE_NO_ERROR);
            ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
            // Every index exactly once and in order, across every submit made at a segment
            // boundary.
            EXPECT_EQ(log, Sequence(kCommands));
        });
}

TEST_F(RendererTest, RecordingPastTheWholeRingWaitsForPlaybackInsteadOfOverwriting)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            OwnedRenderer renderer(kSmallCaptureBytes, kSmallCommandBytes);
            std::atomic<bool> gate{false};
            std::vector<int> log;
            // The first list holds the render thread until the gate opens.
            void* extra = nullptr;
            // The extra data is one pointer wide and holds the gate's address.
            ASSERT_EQ(renderer->recordFunctionCall(&WaitForGate, sizeof(void*), &extra),
                      PE_NO_ERROR);
            *static_cast<std::atomic<bool>**>(extra) = &gate;
            // The render thread takes this list and stays blocked in WaitForGate.
            ASSERT_EQ(renderer->submit(), PE_NO_ERROR);

            constexpr int kCommands = 100;
            std::atomic<int> recorded{0};
            // Records on a second thread so the main thread can watch it stall. Only the render
            // thread writes the log.
            std::thread recorder(
                [&]
                {
                    for (int i = 0; i < kCommands; ++i)
                    {
                        ASSERT_EQ(RecordLogEntry(*renderer, log, i), PE_NO_ERROR);
                        // Updated after each successful record, so it counts records that actually
                        // exist.
                        recorded = i + 1;
                    }
                });
            // Segments 1 to 15 fill; the next record needs segment 0, whose
            // list has not been played, and the recorder stays there.
            constexpr int kRingRecords = 15 * int(kSmallRecordsPerSegment);
            // kRingRecords is 15 × 4 = 60, every segment except the one still held by the gate.
            while (recorded.load() < kRingRecords)
            {
                std::this_thread::sleep_for(1ms);
            }
            // The extra 50 ms shows the recorder is stuck, not merely slow.
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(recorded.load(), kRingRecords);
            // The render thread is still in WaitForGate, so nothing has been logged.
            EXPECT_TRUE(log.empty());
            // Releases playback, which frees segment 0 and lets the recorder go on.
            gate = true;
            // Joining first ensures all 100 records exist before the final submit, and that this
            // thread takes over the renderer only after the recorder is done.
            recorder.join();
            ASSERT_EQ(renderer->submit(), PE_NO_ERROR);
            ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
            // None of the 100 commands was lost or overwritten while the recorder waited.
            EXPECT_EQ(log, Sequence(kCommands));
        });
}

TEST_F(RendererTest, ExtraDataLargerThanASegmentIsRefused)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            OwnedRenderer renderer(kSmallCaptureBytes, kSmallCommandBytes);
            std::vector<int> log;
            // A record that the refusals below must leave intact.
            ASSERT_EQ(RecordLogEntry(*renderer, log, 0), PE_NO_ERROR);
            PlinthTest::PrintCapture capture;
            // 129 is one byte over a segment, 2,049 is one byte over the whole ring, and
            // 0xFFFFFFF0 is close to 4 GB.
            for (const uint32_t bytes : {129u, uint32_t(kSmallCaptureBytes) + 1, 0xFFFFFFF0u})
            {
                PRenderCommand* command = nullptr;
                void* extra = nullptr;
                EXPECT_EQ(renderer->allocateRenderCommandWithExtraData(bytes, &command, &extra),
                          PE_OUT_OF_MEMORY);
                EXPECT_EQ(command, nullptr);
                // The size is printed through int, so 0xFFFFFFF0 shows as -16 on two's-complement
                // targets.
                EXPECT_TRUE(capture.contains(
                    PRINT_ERROR, "Failed to allocate " + std::to_string(int(bytes)) +
                                     " bytes of extra data in parameter capture buffer"));
            }
            // A call's data near 4 GB, with the room to align it, does not
            // wrap round to a few bytes.
            for (const uint32_t bytes : {0xFFFFFFF1u, 0xFFFFFFF8u, 0xFFFFFFFFu})
            {
                SCOPED_TRACE(bytes);
                void* extra = &log;
                // A capture-less lambda converts to the plain function pointer that
                // recordFunctionCall takes.
                EXPECT_EQ(renderer->recordFunctionCall([](PRenderCallArguments*) {}, bytes, &extra),
                          PE_OUT_OF_MEMORY);
                // On refusal, the caller's extra pointer is left untouched.
                EXPECT_EQ(extra, &log);
            }
            // What was recorded before was handed over whole.
            ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
            EXPECT_EQ(log, Sequence(1));
            // A null function is refused before any size check.
            EXPECT_EQ(renderer->recordFunctionCall(nullptr, 0, nullptr), PE_NULL_POINTER);
        });
}

// ---------------------------------------------------------------------------
// Scene and target rules

TEST_F(RendererTest, SceneAndTargetCallsInTheWrongStateAreRefusedAndRecordNothing)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            OwnedRenderer renderer = ApplicationRenderer();
            PRenderer& r = *renderer;
            TargetTexture target(16, 8);
            PlinthTest::PrintCapture capture;
            // Ending a scene that never began is refused and recorded as nothing.
            EXPECT_EQ(r.endScene(), PE_SET_ONCE);
            EXPECT_TRUE(
                capture.contains(PRINT_ERROR, "Cannot endScene unless a scene has been started"));
            // Slot 4 is refused outside a scene; slots 1 and 2 are accepted further on.
            EXPECT_EQ(r.setColorTarget(&target.binding, 4), PE_OUT_OF_RANGE);
            EXPECT_TRUE(
                capture.contains(PRINT_ERROR, "The color target index specified was out of range"));
            // Neither refusal started a list.
            EXPECT_EQ(r.m_firstCommand, nullptr);

            ASSERT_EQ(r.beginScene(CLEAR_COLOR_AND_DEPTH), PE_NO_ERROR);
            // Marks the end of the list so the refusals below can be shown to add nothing.
            PRenderCommand* const afterBegin = r.m_endOfList;
            EXPECT_EQ(r.beginScene(CLEAR_COLOR_AND_DEPTH), PE_SET_ONCE);
            EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                         "Cannot beginScene when a scene has already started"));
            EXPECT_EQ(r.flip(), PE_SET_ONCE);
            EXPECT_TRUE(capture.contains(PRINT_ERROR, "Cannot flip whilst a scene has started"));
            // Inside a scene the scene rule comes before the slot check.
            EXPECT_EQ(r.setColorTarget(&target.binding, 4), PE_SET_ONCE);
            EXPECT_TRUE(
                capture.contains(PRINT_ERROR, "Cannot setColorTarget whilst a scene has started"));
            EXPECT_EQ(r.setDepthStencilTarget(&target.binding), PE_SET_ONCE);
            EXPECT_TRUE(capture.contains(
                PRINT_ERROR, "Cannot setDepthStencilTarget whilst a scene has started"));
            // None of the refused calls reached the ring.
            EXPECT_EQ(r.m_endOfList, afterBegin);
            // Its first argument word carries the clear flags.
            EXPECT_EQ(r.m_firstCommand->getID(), uint32_t(RENDERCOMMAND_BEGIN_SCENE));
            EXPECT_EQ(std::get<0>(PBeginSceneCommand::decode(*r.m_firstCommand)),
                      uint32_t(CLEAR_COLOR_AND_DEPTH));
            ASSERT_EQ(r.endScene(), PE_NO_ERROR);

            // A target's size becomes the viewport; a failed size query
            // records nothing.
            ASSERT_EQ(r.setColorTarget(&target.binding, 1), PE_NO_ERROR);
            EXPECT_EQ(r.m_viewport[2], 16);
            EXPECT_EQ(r.m_viewport[3], 8);
            EXPECT_EQ(r.m_colorTargetMask, 0x2);
            const PRenderCommand* const recorded = r.m_endOfList - 1;
            EXPECT_EQ(recorded->getID(), uint32_t(RENDERCOMMAND_SET_COLOR_TARGET));
            const auto [copy, slot] = PSetColorTargetCommand::decode(*recorded);
            EXPECT_EQ(slot, 1u);
            // The command holds its own copy of the binding in the ring, but that copy names the
            // same target.
            EXPECT_NE(copy, &target.binding);
            EXPECT_EQ(copy->m_renderTarget, target.target.get());
            // A target with no texture, so the size query fails.
            PRenderTarget orphan(nullptr);
            PRenderTargetBinding orphanBinding;
            orphanBinding.set(&orphan, 0);
            EXPECT_EQ(r.setColorTarget(&orphanBinding, 0), PE_NOT_INITIALIZED);
            EXPECT_TRUE(capture.contains(PRINT_ERROR, "Texture is invalid."));
            // The failed call recorded nothing after the earlier command.
            EXPECT_EQ(r.m_endOfList - 1, recorded);
            // The depth-stencil binding keeps the target's viewport when the
            // last colour target goes.
            ASSERT_EQ(r.setDepthStencilTarget(&target.binding), PE_NO_ERROR);
            // With the colour slot empty, the depth-stencil target still holds the viewport at 16.
            ASSERT_EQ(r.setColorTarget(nullptr, 1), PE_NO_ERROR);
            EXPECT_EQ(r.m_viewport[2], 16);
            ASSERT_EQ(r.setDepthStencilTarget(nullptr), PE_NO_ERROR);
            // With no targets left, the viewport returns to the 64-pixel back buffer.
            EXPECT_EQ(r.m_viewport[2], 64);
            EXPECT_EQ(r.flip(), PE_NO_ERROR);
            // One flip outside a scene counts one frame.
            EXPECT_EQ(r.m_frameCounter, 1u);
            ASSERT_EQ(r.submit(), PE_NO_ERROR);
        });
}

// The codec's word layout: what each kind of argument leaves in its word.
TEST(RenderCommandCodec, ArgumentsTakeTheirWordsInOrder)
{
    PRenderCommand command = {};
    // Arguments start at word 2, so the four of them take words 2 to 5.
    PSetViewportCommand::encode(command, -2, 3, 640, 480);
    EXPECT_EQ(command.getID(), uint32_t(RENDERCOMMAND_SET_VIEWPORT));
    // The int -2 is stored as its 32-bit pattern, 0xFFFFFFFE.
    EXPECT_EQ(command.m_words[2], uintptr_t{0xFFFFFFFEu});
    EXPECT_EQ(command.m_words[5], uintptr_t{480});
    EXPECT_EQ(PSetViewportCommand::decode(command), std::make_tuple(-2, 3, 640, 480));

    PSetAlphaTestCommand::encode(command, true, COMPARE_GREATER, 0.5f);
    // The flag takes word 2, the comparison word 3 and the float word 4.
    EXPECT_EQ(command.m_words[2], uintptr_t{1});
    // 0x3F000000 is the IEEE-754 single-precision bit pattern of 0.5.
    EXPECT_EQ(command.m_words[4], uintptr_t{0x3F000000u});
    // A flag is the low byte of its word.
    command.m_words[2] = 0x100;
    EXPECT_FALSE(std::get<0>(PSetAlphaTestCommand::decode(command)));

    // A stencil command's faces take seven words each, the front's first.
    PStencilFaceArguments front;
    front.m_reference = -1;
    PStencilFaceArguments back;
    back.m_writeMask = 0x3C;
    // Enable takes word 2, the front face words 3 to 9 and the back face words 10 to 16.
    PSetStencilCommand::encode(command, true, front, back);
    // The front reference of -1 sits in its face's second word, as its 32-bit pattern.
    EXPECT_EQ(command.m_words[4], uintptr_t{0xFFFFFFFFu});
    // The back write mask is the last of the back face's seven words.
    EXPECT_EQ(command.m_words[16], uintptr_t{0x3C});
    const auto [enable, decodedFront, decodedBack] = PSetStencilCommand::decode(command);
    EXPECT_TRUE(enable);
    EXPECT_EQ(decodedFront.m_reference, -1);
    EXPECT_EQ(decodedBack.m_writeMask, 0x3Cu);

    // An engine string's word loses its borrowed-text bit.
    alignas(2) static const char kText[] = "marker";
    // alignas(2) leaves the address's low bit zero, so that bit is free to carry the flag.
    command.m_words[2] = reinterpret_cast<uintptr_t>(kText) | 1;
    command.setID(RENDERCOMMAND_SET_STRING_MARKER_COPY);
    // Decoding strips the bit and returns the original address.
    EXPECT_EQ(std::get<0>(PSetStringMarkerCopyCommand::decode(command)).m_text, kText);

    PSetColorMaskCommand::encode(command, PColorWriteMask{true, false, true, false});
    // One byte per channel, red lowest: true, false, true, false gives 0x00FF00FF.
    EXPECT_EQ(command.m_words[2], uintptr_t{0x00FF00FFu});
    // Any nonzero byte counts as true: here the green and alpha bytes are 0x01.
    command.m_words[2] = 0x01000100u;
    const PColorWriteMask mask = std::get<0>(PSetColorMaskCommand::decode(command));
    EXPECT_FALSE(mask.m_red);
    EXPECT_TRUE(mask.m_green);
    EXPECT_FALSE(mask.m_blue);
    EXPECT_TRUE(mask.m_alpha);
}

TEST_F(RendererTest, StateRecordsCarryTheirWords)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            OwnedRenderer renderer = ApplicationRenderer();
            ASSERT_EQ(renderer->recordCommand<PSetBlendCommand>(true, BLEND_SRC_ALPHA,
                                                                BLEND_ONE_MINUS_SRC_ALPHA),
                      PE_NO_ERROR);
            // The record just made is the last one in the list.
            const PRenderCommand& command = *(renderer->m_endOfList - 1);
            EXPECT_EQ(command.getID(), uint32_t(RENDERCOMMAND_SET_BLEND));
            // The third argument lands in word 4, after the flag in word 2 and the source factor
            // in word 3.
            EXPECT_EQ(command.m_words[4], uintptr_t{BLEND_ONE_MINUS_SRC_ALPHA});
            EXPECT_EQ(PSetBlendCommand::decode(command),
                      std::make_tuple(true, uint32_t(BLEND_SRC_ALPHA),
                                      uint32_t(BLEND_ONE_MINUS_SRC_ALPHA)));
            ASSERT_EQ(renderer->submit(), PE_NO_ERROR);
        });
}

}  // namespace
