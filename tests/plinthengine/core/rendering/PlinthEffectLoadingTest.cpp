// An effect loaded from an asset file: its variants, their scene render
// passes and the passes' shaders are objects of their own lists, and the
// arrays that hold them take their runs of those lists by a pointer, so the
// members of every element get their fixups as any list object does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthSceneRenderPassType.h"
#include "rendering/PlinthShader.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using namespace PlinthTest::AssetFile;
namespace Format = PSerialization::PBinary::PInternal;

// List numbers used in fixups and set(); they must follow the order of the addList calls in
// MakeEffectFile.
enum : uint32_t
{
    EFFECTS,
    VARIANTS,
    PASSES,
    SHADERS,
};

// The pass types of the four passes, two per variant, in list order.
const char* const kPassTypes[] = {"Opaque", "Shadow", "Transparent", "Opaque"};

// Shader i is told apart by its buffer size.
uint32_t ShaderMark(uint32_t shader)
{
    // Gives 16, 32, 48 and 64 for shaders 0 to 3, so reading m_parameterBufferSize after loading
    // tells which shader a pass ended up with.
    return 16 * (shader + 1);
}

// By default variant 1 takes passes 2 and 3. PassesOutsideThePassListAreRefused sets runs that
// leave the four-pass list.
struct FileEdits
{
    // The run of passes variant 1 takes: its first pass and count.
    uint32_t secondFirstPass = 2;
    uint32_t secondPassCount = 2;
};

// An engine array as a file lays it out: its count, then its elements' address.
ClassLayout ArrayLayout(const std::string& name, uint32_t width, const std::string& element,
                        const ClassLayout& base, uint32_t flags = 0)
{
    // m_els has the pointer width, so one layout serves either file width; flags pass through as
    // given.
    return LayoutBuilder(name, width, &base)
        .scalar("m_count", "PUInt32")
        .field("m_els", element, width, width, flags)
        .build();
}

// The effect classes with only the members the file gives, laid out for the
// pointer width: every list is rebuilt member by member as it loads.
ClusterFile NewFileOfWidth(uint32_t width)
{
    // Built on the PBase from the standard header classes, which must therefore be added first.
    // Each array layout is built before the class that embeds it.
    ClusterFile file;
    AddStandardHeaderClasses(file);
    const ClassLayout base = *file.findClass("PBase");
    const ClassLayout variants =
        ArrayLayout("PArray<PEffectVariant *>", width, "PEffectVariant", base, 0x2);
    const ClassLayout passes =
        ArrayLayout("PArray<PSceneRenderPass>", width, "PSceneRenderPass", base);
    const ClassLayout shaders = ArrayLayout("PArray<PShader>", width, "PShader", base);
    const ClassLayout effect = LayoutBuilder("PEffect", width, &base)
                                   .virtualTable()
                                   .embedded("m_effectVariants", variants)
                                   .scalar("m_maxLightCount", "PUInt32")
                                   .build();
    const ClassLayout variant = LayoutBuilder("PEffectVariant", width, &base)
                                    .virtualTable()
                                    .pointer("m_effect", "PEffect")
                                    .embedded("m_sceneRenderPasses", passes)
                                    .build();
    const ClassLayout pass = LayoutBuilder("PSceneRenderPass", width, &base)
                                 .pointer("m_passType", "PSceneRenderPassType", false)
                                 .embedded("m_shaders", shaders)
                                 .build();
    const ClassLayout shader = LayoutBuilder("PShader", width, &base)
                                   .virtualTable()
                                   .scalar("m_parameterBufferSize", "PUInt32")
                                   .build();
    for (const ClassLayout& layout : {variants, passes, shaders, effect, variant, pass, shader})
    {
        file.classes.push_back(layout);
    }
    return file;
}

// Two variants of one effect, each with two passes of one shader each. With
// a width the file is laid out for it; without, as this program lays it out.
ClusterFile MakeEffectFile(ByteOrder order, const FileEdits& edits = {},
                           std::optional<uint32_t> width = {})
{
    // With no width, the layouts come from this program's own class descriptors instead of
    // NewFileOfWidth.
    ClusterFile file =
        width ? NewFileOfWidth(*width)
              : NewFileOfRuntimeClasses(
                    {PEffect::GetClassDescriptor(), PEffectVariant::GetClassDescriptor(),
                     PSceneRenderPass::GetClassDescriptor(), PShader::GetClassDescriptor()});
    file.byteOrder = order;
    // The number of objects in each list: one effect, two variants, four passes and four shaders.
    file.addList("PEffect", 1);
    file.addList("PEffectVariant", 2);
    file.addList("PSceneRenderPass", 4);
    file.addList("PShader", 4);
    file.set(EFFECTS, 0, "m_maxLightCount", uint32_t(3));

    // The effect's variants: two pointer slots, each given its variant.
    const uint32_t variants = file.getMemberIndex("PEffect", "m_effectVariants");
    // Gives effect 0's variant array two pointer slots. The loop below fills slot v with variant
    // v, and each variant points back at effect 0.
    file.lists[EFFECTS].pointerArrayFixups.push_back({variants, 0, 2, 0});
    for (uint32_t v = 0; v < 2; ++v)
    {
        file.lists[EFFECTS].pointerFixups.push_back(
            {variants, 0, v, VARIANTS, 0, v, Format::kNoUserFixup});
        file.lists[VARIANTS].pointerFixups.push_back(
            {file.getMemberIndex("PEffectVariant", "m_effect"), v, 0, EFFECTS, 0, 0,
             Format::kNoUserFixup});
    }
    // Each variant's passes are a run of the pass list.
    const uint32_t passes = file.getMemberIndex("PEffectVariant", "m_sceneRenderPasses");
    // Variant 0 takes passes 0 and 1 as a run of two. Variant 1 takes the run set by edits, by
    // default 2 and 3.
    file.lists[VARIANTS].pointerFixups.push_back(
        {passes, 0, 0, PASSES, 0, 2, Format::kNoUserFixup});
    file.lists[VARIANTS].pointerFixups.push_back(
        {passes, 1, edits.secondFirstPass, PASSES, 0, edits.secondPassCount, Format::kNoUserFixup});
    // Each pass: its type by name, and one shader of the shader list.
    const uint32_t passType = file.getMemberIndex("PSceneRenderPass", "m_passType");
    const uint32_t shaders = file.getMemberIndex("PSceneRenderPass", "m_shaders");
    for (uint32_t p = 0; p < 4; ++p)
    {
        // The userFixups entry for pass p names its type, and the last value of the fixup below is
        // p, so pass p is resolved through entry p. Both are pushed in the same order, and the
        // loaded pointer is expected to equal PSceneRenderPassType::Find of that name.
        file.userFixups.push_back({"PSceneRenderPassType", false, NameData(kPassTypes[p]), {}, {}});
        file.lists[PASSES].pointerFixups.push_back({passType, p, 0, 0, 0, 0, p});
        // Pass p takes shader p as a one-element run, so variant v's pass q holds shader 2v+q.
        file.lists[PASSES].pointerFixups.push_back(
            {shaders, p, p, SHADERS, 0, 1, Format::kNoUserFixup});
        file.set(SHADERS, p, "m_parameterBufferSize", ShaderMark(p));
    }
    return file;
}

class EffectLoadingTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
    }
    static void TearDownTestSuite() { TerminateEngine(); }

    // Frees a cluster a test left behind. Tests that loop destroy theirs and set it to null, so it
    // is not destroyed twice.
    void TearDown() override
    {
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(kClusterDestroyFree);
        }
    }

    // Fixups run only after a successful load; the first failing result is returned. On a refused
    // file m_cluster stays null, as the refusal tests check.
    PResult load(const ClusterFile& file)
    {
        PlinthTest::TempFolder folder;
        const std::string path = folder.file("effect.plinth");
        WriteClusterFile(file, path);
        PResult result = PCluster::LoadAssetFile(&m_cluster, path.c_str());
        if (result == PE_NO_ERROR)
        {
            result = m_cluster->fixInstancesAfterLoading();
        }
        return result;
    }

    static PSceneRenderPassType* Type(const char* name) { return PSceneRenderPassType::Find(name); }

    PCluster* m_cluster = nullptr;
};

// Uses the runtime layout in both byte orders. Pass q of variant v is list position 2v+q, as in
// MakeEffectFile.
TEST_F(EffectLoadingTest, VariantsPassesAndShadersResolveInBothByteOrders)
{
    for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        SCOPED_TRACE(order == ByteOrder::BIG ? "big-endian" : "little-endian");
        PlinthTest::PrintCapture capture;
        ASSERT_EQ(load(MakeEffectFile(order)), PE_NO_ERROR) << capture.all();
        PClusterObjectIterator it(*m_cluster, PEffect::GetClassDescriptor());
        ASSERT_FALSE(it.isDone());
        PEffect& effect = *static_cast<PEffect*>(it.getObject());
        EXPECT_EQ(effect.m_maxLightCount, 3u);
        ASSERT_EQ(effect.m_effectVariants.getCount(), 2u);
        for (uint32_t v = 0; v < 2; ++v)
        {
            SCOPED_TRACE(v);
            PEffectVariant& variant = *effect.m_effectVariants[v];
            EXPECT_EQ(variant.m_effect, &effect);
            ASSERT_EQ(variant.m_sceneRenderPasses.getCount(), 2u);
            // The variant's pass array refers to its run of the pass list rather than holding its
            // own copy.
            EXPECT_TRUE(variant.m_sceneRenderPasses.isBorrowed());
            for (uint32_t p = 0; p < 2; ++p)
            {
                const PSceneRenderPass& pass = variant.m_sceneRenderPasses[p];
                const uint32_t index = 2 * v + p;
                EXPECT_EQ(pass.m_passType, Type(kPassTypes[index]));
                ASSERT_EQ(pass.m_shaders.getCount(), 1u);
                EXPECT_EQ(pass.m_shaders[0].m_parameterBufferSize, ShaderMark(index));
            }
            // The lookup the load fills answers for each pass type.
            PMaterial material(&variant, nullptr);
            for (uint32_t p = 0; p < 2; ++p)
            {
                EXPECT_EQ(
                    variant.findSceneRenderPassForMaterial(material, Type(kPassTypes[2 * v + p])),
                    &variant.m_sceneRenderPasses[p]);
            }
        }
        // Variant 0 has only Opaque and Shadow passes, so a Transparent lookup finds nothing.
        PMaterial first(effect.m_effectVariants[0], nullptr);
        EXPECT_EQ(
            effect.m_effectVariants[0]->findSceneRenderPassForMaterial(first, Type("Transparent")),
            nullptr);
        // Cleared each round so the next load starts empty and TearDown does not destroy it again.
        m_cluster->destroy(kClusterDestroyFree);
        m_cluster = nullptr;
    }
}

// Files laid out by NewFileOfWidth for 4-byte and native pointers in both byte orders. They must
// load to the same objects and lookups as the runtime layout.
TEST_F(EffectLoadingTest, FilesOfEitherPointerWidthAreRebuiltAndResolve)
{
    for (const uint32_t width : {4u, uint32_t(sizeof(void*))})
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(testing::Message()
                         << width << (order == ByteOrder::BIG ? " big-endian" : " little-endian"));
            PlinthTest::PrintCapture capture;
            ASSERT_EQ(load(MakeEffectFile(order, {}, width)), PE_NO_ERROR) << capture.all();
            PClusterObjectIterator it(*m_cluster, PEffect::GetClassDescriptor());
            ASSERT_FALSE(it.isDone());
            PEffect& effect = *static_cast<PEffect*>(it.getObject());
            EXPECT_EQ(effect.m_maxLightCount, 3u);
            ASSERT_EQ(effect.m_effectVariants.getCount(), 2u);
            for (uint32_t v = 0; v < 2; ++v)
            {
                PEffectVariant& variant = *effect.m_effectVariants[v];
                EXPECT_EQ(variant.m_effect, &effect);
                ASSERT_EQ(variant.m_sceneRenderPasses.getCount(), 2u);
                PMaterial material(&variant, nullptr);
                for (uint32_t p = 0; p < 2; ++p)
                {
                    const PSceneRenderPass& pass = variant.m_sceneRenderPasses[p];
                    const uint32_t index = 2 * v + p;
                    EXPECT_EQ(pass.m_passType, Type(kPassTypes[index]));
                    ASSERT_EQ(pass.m_shaders.getCount(), 1u);
                    EXPECT_EQ(pass.m_shaders[0].m_parameterBufferSize, ShaderMark(index));
                    EXPECT_EQ(
                        variant.findSceneRenderPassForMaterial(material, Type(kPassTypes[index])),
                        &pass);
                }
            }
            m_cluster->destroy(kClusterDestroyFree);
            m_cluster = nullptr;
        }
    }
}

// {3, 2} asks for passes 3 and 4 of a list of 0 to 3; {0, 5} asks for five of four. Each row is
// tried with the runtime layout and with 4-byte pointers, shown as width 0 and 4 in the trace. The
// load must fail without a cluster and print an error naming the member.
TEST_F(EffectLoadingTest, PassesOutsideThePassListAreRefused)
{
    const FileEdits rows[] = {
        {3, 2},  // runs past the last pass
        {0, 5},  // more passes than the list holds
    };
    for (const FileEdits& row : rows)
    {
        for (const std::optional<uint32_t> width : {std::optional<uint32_t>(), std::optional(4u)})
        {
            SCOPED_TRACE(testing::Message()
                         << row.secondFirstPass << " width " << width.value_or(0));
            PlinthTest::PrintCapture capture;
            EXPECT_NE(load(MakeEffectFile(ByteOrder::LITTLE, row, width)), PE_NO_ERROR);
            EXPECT_EQ(m_cluster, nullptr);
            EXPECT_TRUE(
                capture.contains(PRINT_ERROR, "gives 'PEffectVariant::m_sceneRenderPasses'"))
                << capture.all();
        }
    }
}

TEST_F(EffectLoadingTest, AVariantPointerPastTheSlotsOfItsArrayIsRefused)
{
    // The effect's array of variants took two slots; a third store has none.
    ClusterFile file = MakeEffectFile(ByteOrder::LITTLE);
    // A fourth store into the variant array, naming slot 2 when only slots 0 and 1 exist.
    file.lists[EFFECTS].pointerFixups.push_back({file.getMemberIndex("PEffect", "m_effectVariants"),
                                                 0, 1, VARIANTS, 0, 2, Format::kNoUserFixup});
    PlinthTest::PrintCapture capture;
    EXPECT_NE(load(file), PE_NO_ERROR);
    EXPECT_EQ(m_cluster, nullptr);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "'PEffect::m_effectVariants' stores element 2 of 2"))
        << capture.all();
}

}  // namespace
