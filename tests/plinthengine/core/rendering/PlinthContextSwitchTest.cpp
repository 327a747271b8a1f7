// Context switches: packed bit fields, the registry of switches with values
// created on demand, each built-in switch's value for a table of draw
// situations, the values and compiler defines they list, and the effect's
// search of its context variant table.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "Geometry/PlinthMeshInstance.h"
#include "PlinthError.h"
#include "rendering/PlinthDrawContext.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthPackedBits.h"
#include "rendering/PlinthSceneContext.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PRendering;

namespace
{

// ---------------------------------------------------------------------------
// Packed bits

TEST(PackedBitsTest, FieldsStraddleWordsLeastSignificantBitFirst)
{
    // Both words start with every bit set, and the two full-width writes clear them. Later checks
    // then see only the fields written here. Bit 0 is the low bit of words[0], and bit 32 is the
    // low bit of words[1].
    uint32_t words[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    PackedBits bits(words, 2);
    ASSERT_TRUE(bits.write(0, 0, 32));
    ASSERT_TRUE(bits.write(0, 32, 32));
    // Three light codes 5, 37 and 1023 after a count of 3: the third code's
    // low 8 bits end the first word, its top 2 bits begin the second.
    ASSERT_TRUE(bits.write(3, 0, 4));
    ASSERT_TRUE(bits.write(5, 4, 10));
    ASSERT_TRUE(bits.write(37, 14, 10));
    ASSERT_TRUE(bits.write(1023, 24, 10));
    // The count, 5 and 37 all sit in words[0], so words[1] holds only bits 32 and 33. Those are
    // the top two bits of 1023, which read as 3.
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[0] >> 24, 0xFFu);
    EXPECT_EQ(bits.read(24, 10), 1023u);
    EXPECT_EQ(bits.read(14, 10), 37u);
    // A zero-width field reads as 0.
    EXPECT_EQ(bits.read(0, 0), 0u);

    // A write keeps the bits around the field.
    ASSERT_TRUE(bits.write(0, 26, 4));
    EXPECT_EQ(bits.read(24, 10), 1023u & ~0x3Cu);
    EXPECT_EQ(words[1], 3u);
}

TEST(PackedBitsTest, FieldsNeverReachPastTheirWords)
{
    // The view covers words[0] only. words[1] and after must keep their values through every
    // refused write.
    uint32_t words[2] = {0x12345678u, 0x9ABCDEF0u};
    const uint32_t guard = 0xA5A5A5A5u;
    uint32_t after = guard;
    PackedBits bits(words, 1);
    // Bits 30 to 33 run two bits past the single word, so the write is refused. It does not clip.
    EXPECT_FALSE(bits.write(1, 30, 4));
    EXPECT_FALSE(bits.write(1, 32, 1));
    // An offset this close to the top of the 32-bit range would wrap around when the width is
    // added, and it is refused.
    EXPECT_FALSE(bits.write(1, 0xFFFFFFF0u, 32));
    EXPECT_FALSE(bits.write(1, 0, 33));
    // A read that reaches past the words answers 0.
    EXPECT_EQ(bits.read(30, 4), 0u);
    EXPECT_EQ(words[0], 0x12345678u);
    EXPECT_EQ(words[1], 0x9ABCDEF0u);
    EXPECT_EQ(after, guard);
    // Bit 31 is the last bit in range. Setting it turns 0x12345678 into 0x92345678.
    EXPECT_TRUE(bits.write(1, 31, 1));
    EXPECT_EQ(words[0], 0x92345678u);
}

// ---------------------------------------------------------------------------
// Registry

std::vector<std::string> RegisteredNames()
{
    // Walks the registry's list from the first switch through each next one. The names come out in
    // registry order.
    std::vector<std::string> names;
    for (PContextSwitch* s = PContextSwitch::GetFirstObject(); s != nullptr;
         s = PContextSwitch::GetNextObject(s))
    {
        names.push_back(s->getName());
    }
    return names;
}

class ContextSwitchRegistryTest : public testing::Test
{
protected:
    // Each test starts with the built-in switches registered. TearDown releases switches created
    // on demand, so one made by a test is gone before the next.
    void SetUp() override { PContextSwitch::RegisterBuiltInSwitches(); }
    void TearDown() override { PContextSwitch::ReleaseDynamicObjects(); }
};

TEST_F(ContextSwitchRegistryTest, BuiltInSwitchesAreRegisteredNewestFirstWithSevenWords)
{
    // NUM_LIGHTS was registered first and comes last. Its three words plus one word for each of
    // the other four switches make seven.
    const std::vector<std::string> expected = {"ORTHO_CAMERA", "SHADER_LOD_LEVEL",
                                               "INSTANCING_ENABLED", "LOD_BLEND", "NUM_LIGHTS"};
    EXPECT_EQ(RegisteredNames(), expected);
    EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 7u);
    EXPECT_EQ(PContextSwitch::FindObject("NUM_LIGHTS")->m_wordCount, 3u);
    // listAll fills the array in the same newest-first order.
    PArray<void*> all;
    ASSERT_EQ(PContextSwitch::listAll(all), PE_NO_ERROR);
    ASSERT_EQ(all.getCount(), 5u);
    EXPECT_EQ(all[0], PContextSwitch::FindObject("ORTHO_CAMERA"));
}

TEST_F(ContextSwitchRegistryTest, UnknownNamesCreateOneWordSwitchesThatEvaluateToOne)
{
    // The descriptor matches names in any letter case. FindObject matches only the exact name.
    PNamedSemanticDescriptor* descriptor = PContextSwitch::GetSemanticDescriptor();
    // Another letter case finds the built-in switch.
    EXPECT_EQ(descriptor->find("num_lights"), PContextSwitch::FindObject("NUM_LIGHTS"));
    EXPECT_EQ(PContextSwitch::FindObject("num_lights"), nullptr);
    EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 7u);

    PlinthTest::PrintCapture capture;
    // An unknown name is not refused: a one-word switch is created, flagged as made on demand, and
    // the registry's total grows from 7 to 8.
    auto* created = static_cast<PContextSwitch*>(descriptor->find("FOG_ENABLED"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->m_createdOnDemand, 1u);
    EXPECT_EQ(created->m_wordCount, 1u);
    EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 8u);
    // A later look-up in another case finds the same switch rather than making a second one.
    EXPECT_EQ(descriptor->find("fog_enabled"), created);
    const PEffect effect;
    uint32_t word = 0;
    PContextSwitchCursor cursor{&word, &word + 1};
    // The created switch needs no instance, scene, segment or draw. It writes 1 and moves the
    // cursor on by one word.
    ASSERT_EQ(created->evaluate(effect, nullptr, nullptr, cursor, nullptr, nullptr), PE_NO_ERROR);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(cursor.m_position, &word + 1);

    // A name longer than a name slot is refused, not cut.
    const std::string longName(64, 'X');
    // A 64-character name and a null name both come back null.
    EXPECT_EQ(descriptor->find(longName.c_str()), nullptr);
    EXPECT_EQ(descriptor->find(nullptr), nullptr);

    // Releasing the on-demand switches removes FOG_ENABLED and gives its word back, so the total
    // returns to 7.
    PContextSwitch::ReleaseDynamicObjects();
    EXPECT_EQ(PContextSwitch::FindObject("FOG_ENABLED"), nullptr);
    EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 7u);
}

TEST_F(ContextSwitchRegistryTest, RefusedSwitchesStayOutWithoutWords)
{
    PlinthTest::PrintCapture capture;
    // A name already registered, a null name or a word count of 0 leaves the switch out of the
    // registry with no words. The total stays 7 and five names remain listed.
    PContextSwitch duplicate("LOD_BLEND", 1);
    EXPECT_EQ(duplicate.m_wordCount, 0u);
    PContextSwitch unnamed(nullptr, 1);
    EXPECT_EQ(unnamed.m_wordCount, 0u);
    PContextSwitch wordless("WORDLESS", 0);
    EXPECT_EQ(PContextSwitch::FindObject("WORDLESS"), nullptr);
    EXPECT_EQ(PContextSwitch::GetTotalWordCount(), 7u);
    EXPECT_EQ(RegisteredNames().size(), 5u);
}

// ---------------------------------------------------------------------------
// Evaluation

struct FakeLODLevel
{
    uint32_t shaderLevel;
    float weight;
};

uint32_t FakeShaderLevel(const PLOD::PLODLevel* level)
{
    // The level pointer is read as a FakeLODLevel, so the tests pass a FakeLODLevel's address
    // wherever a PLOD::PLODLevel* is taken.
    return reinterpret_cast<const FakeLODLevel*>(level)->shaderLevel;
}

bool FakeWeight(const PLOD::PLODLevel* level, uint32_t view, float* weight)
{
    *weight = reinterpret_cast<const FakeLODLevel*>(level)->weight;
    // The weight is reported for view 0 only. Any other view answers false, which the blend row
    // with view 1 relies on.
    return view == 0;
}

// Element [3][3] of the camera's projection: w of its fourth column.
void SetProjectionW(PCamera& camera, float w)
{
    // The column is read, changed and written back with setCol, so only its w changes.
    Vectormath::Scalar::Aos::Vector4 column = camera.m_projectionMatrix.getCol3();
    column.setW(w);
    camera.m_projectionMatrix.setCol(3, column);
}

class ContextSwitchEvaluationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PContextSwitch::RegisterBuiltInSwitches();
        // Installs the two query callbacks for the switches that ask about LOD levels. TearDown
        // clears them so no later test sees them.
        PContextSwitch::SetLODQueries({FakeShaderLevel, FakeWeight});
    }
    void TearDown() override { PContextSwitch::SetLODQueries({}); }

    uint32_t evaluate(const char* name) const
    {
        // The word starts at 0xDEAD, so a switch that wrote nothing would not pass as 0 or 1.
        uint32_t word = 0xDEADu;
        PContextSwitchCursor cursor{&word, &word + 1};
        EXPECT_EQ(PContextSwitch::FindObject(name)->evaluate(m_effect, &m_instance, &m_scene,
                                                             cursor, nullptr, &m_draw),
                  PE_NO_ERROR);
        return word;
    }

    PEffect m_effect;
    PMeshInstance m_instance{nullptr};
    PSceneContext m_scene;
    PDrawContext m_draw;
    PCamera m_camera;
    FakeLODLevel m_level{0, 1.0f};
    // Only whether the scene's dither pointer is this address or null changes between the blend
    // rows.
    PTexture2D* m_dither = reinterpret_cast<PTexture2D*>(&m_level);
};

TEST_F(ContextSwitchEvaluationTest, OneWordSwitchesFollowTheirDrawSituation)
{
    // Instancing is 1 exactly when the draw has an instance segment.
    EXPECT_EQ(evaluate("INSTANCING_ENABLED"), 0u);
    m_draw.m_instanceSegment = reinterpret_cast<PGeometry::PMeshSegment*>(&m_level);
    EXPECT_EQ(evaluate("INSTANCING_ENABLED"), 1u);

    // Element [3][3] of the projection: orthographic from 0.01 up.
    EXPECT_EQ(evaluate("ORTHO_CAMERA"), 0u);
    m_draw.m_camera = &m_camera;
    const struct
    {
        float w;
        uint32_t expected;
    } projections[] = {{0.0f, 0}, {0.0099f, 0}, {0.01f, 1}, {1.0f, 1}, {std::nanf(""), 1}};
    for (const auto& row : projections)
    {
        SetProjectionW(m_camera, row.w);
        EXPECT_EQ(evaluate("ORTHO_CAMERA"), row.expected) << row.w;
    }

    // The shader LOD level, below the effect's level count.
    EXPECT_EQ(evaluate("SHADER_LOD_LEVEL"), 0u);
    m_instance.m_lodLevel = reinterpret_cast<PLOD::PLODLevel*>(&m_level);
    m_level.shaderLevel = 7;
    // With no supported LOD levels, level 7 still gives 0. With three levels it is capped at the
    // last one, 2. Level 1 is within range and passes through.
    EXPECT_EQ(evaluate("SHADER_LOD_LEVEL"), 0u);
    m_effect.m_numSupportedShaderLODLevels = 3;
    EXPECT_EQ(evaluate("SHADER_LOD_LEVEL"), 2u);
    m_level.shaderLevel = 1;
    EXPECT_EQ(evaluate("SHADER_LOD_LEVEL"), 1u);

    // LOD blending needs a dither noise texture and a weight strictly
    // between 0 and 1 (or NaN) in the current view.
    const struct
    {
        bool dither;
        float weight;
        uint32_t view;
        uint32_t expected;
    } blends[] = {{false, 0.5f, 0, 0}, {true, 0.5f, 0, 1},          {true, 0.0f, 0, 0},
                  {true, 1.0f, 0, 0},  {true, std::nanf(""), 0, 1}, {true, 0.5f, 1, 0}};
    for (const auto& row : blends)
    {
        m_scene.m_ditherNoiseTexture = row.dither ? m_dither : nullptr;
        m_scene.m_currentViewIndex = row.view;
        m_level.weight = row.weight;
        EXPECT_EQ(evaluate("LOD_BLEND"), row.expected) << row.weight;
    }
    // Dither is still set from the last row, but without a LOD level there is no weight to ask
    // for, so the blend is 0.
    m_instance.m_lodLevel = nullptr;
    m_level.weight = 0.5f;
    m_scene.m_currentViewIndex = 0;
    EXPECT_EQ(evaluate("LOD_BLEND"), 0u);
}

TEST_F(ContextSwitchEvaluationTest, SwitchesRefuseACursorWithoutRoom)
{
    PlinthTest::PrintCapture capture;
    uint32_t word = 0;
    // The cursor's position equals its end, leaving no room for the one word.
    PContextSwitchCursor cursor{&word, &word};
    EXPECT_EQ(PContextSwitch::FindObject("ORTHO_CAMERA")
                  ->evaluate(m_effect, nullptr, nullptr, cursor, nullptr, nullptr),
              PE_OUT_OF_RANGE);
    EXPECT_EQ(cursor.m_position, &word);
}

class LightsSwitchTest : public ContextSwitchEvaluationTest
{
protected:
    void SetUp() override
    {
        ContextSwitchEvaluationTest::SetUp();
        // All four light-kind bits and shadow-kind bits are supported, with room for four lights.
        // Tests narrow these to check eligibility.
        m_effect.m_supportedLightMask = 0xF;
        m_effect.m_supportedShadowCasterMask = 0xF;
        m_effect.m_maxLightCount = 4;
    }

    PLight& addLight(const char* type, const char* shadow = nullptr)
    {
        // Deques keep earlier lights and casters at their addresses as more are added. The scene
        // and each light's m_shadowCaster hold those pointers.
        m_lights.emplace_back();
        PLight& light = m_lights.back();
        light.m_lightType = PLightType::find(type);
        if (shadow != nullptr)
        {
            m_casters.emplace_back();
            m_casters.back().m_shadowCasterType = PShadowCasterType::find(shadow);
            light.m_shadowCaster = &m_casters.back();
        }
        return light;
    }

    // Evaluates the lights into the words, the segment context taking the
    // chosen lights.
    std::vector<uint32_t> evaluateLights()
    {
        m_scene.m_lights.clear();
        for (PLight& light : m_lights)
        {
            m_scene.m_lights.add(&light);
        }
        // Three words are offered and a fourth, past the cursor's end, must keep 0xEEEEEEEE. Only
        // the words up to the cursor's final position are returned.
        uint32_t words[4] = {0xEEEEEEEEu, 0xEEEEEEEEu, 0xEEEEEEEEu, 0xEEEEEEEEu};
        PContextSwitchCursor cursor{words, words + 3};
        EXPECT_EQ(PContextSwitch::FindObject("NUM_LIGHTS")
                      ->evaluate(m_effect, &m_instance, &m_scene, cursor, &m_segment, &m_draw),
                  PE_NO_ERROR);
        EXPECT_EQ(words[3], 0xEEEEEEEEu);
        return std::vector<uint32_t>(words, cursor.m_position);
    }

    std::deque<PLight> m_lights;
    std::deque<PShadowCaster> m_casters;
    PMeshSegmentContext m_segment;
};

TEST_F(LightsSwitchTest, NoLightsIsOneZeroWordAndLeavesTheSegmentContext)
{
    // The segment's light count is set to 3 beforehand, so the last check shows that choosing no
    // light leaves it untouched.
    m_segment.m_lightCount = 3;
    EXPECT_EQ(evaluateLights(), std::vector<uint32_t>{0u});
    addLight("PointLight");
    // A budget of 0 gives one zero word. So does a mask of 0x2 with only a point light, since that
    // mask leaves point lights out.
    m_effect.m_maxLightCount = 0;
    EXPECT_EQ(evaluateLights(), std::vector<uint32_t>{0u});
    m_effect.m_maxLightCount = 4;
    m_effect.m_supportedLightMask = 0x2;
    EXPECT_EQ(evaluateLights(), std::vector<uint32_t>{0u});
    EXPECT_EQ(m_segment.m_lightCount, 3u);
}

TEST_F(LightsSwitchTest, OneLightPacksItsTypeAndShadowIndices)
{
    PLight& light = addLight("DirectionalLight", "CascadedShadowMap");
    // Code 2 x 32 + 1 = 65 after a count of 1.
    EXPECT_EQ(evaluateLights(), std::vector<uint32_t>{0x411u});
    EXPECT_EQ(m_segment.m_lightCount, 1u);
    EXPECT_EQ(m_segment.m_lights[0], &light);
    // A shadow kind the effect does not support leaves the light without.
    m_effect.m_supportedShadowCasterMask = 0x1;
    // Without the cascade the code is 1, directional and unshadowed, so the word is 1 | 1 << 4 =
    // 0x11.
    EXPECT_EQ(evaluateLights(), std::vector<uint32_t>{0x11u});
}

TEST_F(LightsSwitchTest, TheBudgetTakesTheFirstLightOrTheSmallestCodes)
{
    PLight& spot = addLight("SpotLight");
    PLight& point = addLight("PointLight");
    PLight& ambient = addLight("AmbientLight");
    // A budget of one: the first eligible light, whatever its code.
    m_effect.m_maxLightCount = 1;
    EXPECT_EQ(evaluateLights(), std::vector<uint32_t>{1u | (3u << 4)});
    EXPECT_EQ(m_segment.m_lights[0], &spot);
    // A budget of two: codes 0 (point) and 2 (ambient), ascending.
    m_effect.m_maxLightCount = 2;
    // Point (0) and ambient (2) go in ascending order at bits 4 and 14, and spot is left out.
    EXPECT_EQ(evaluateLights(), std::vector<uint32_t>{2u | (0u << 4) | (2u << 14)});
    EXPECT_EQ(m_segment.m_lightCount, 2u);
    EXPECT_EQ(m_segment.m_lights[0], &point);
    EXPECT_EQ(m_segment.m_lights[1], &ambient);
    // Three lights take two words.
    m_effect.m_maxLightCount = 3;
    // A 4-bit count and three 10-bit codes make 34 bits. Spot's 3 at bit 24 fits below bit 32, so
    // the second word is 0.
    EXPECT_EQ(evaluateLights(),
              (std::vector<uint32_t>{3u | (0u << 4) | (2u << 14) | (3u << 24), 0u}));
    EXPECT_EQ(m_segment.m_lights[2], &spot);
}

TEST_F(LightsSwitchTest, ABudgetPastTheSegmentContextTakesFourLights)
{
    for (int i = 0; i < 6; ++i)
    {
        addLight("PointLight");
    }
    // The budget of 9 and the six lights both exceed what the segment context holds. Four lights
    // are chosen, and 4 + 40 = 44 bits take two words.
    m_effect.m_maxLightCount = 9;
    const std::vector<uint32_t> words = evaluateLights();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0] & 0xFu, 4u);
    EXPECT_EQ(m_segment.m_lightCount, 4u);
}

// ---------------------------------------------------------------------------
// Values and defines

std::vector<std::vector<uint32_t>> Values(const PArray<PArray<uint32_t>>& values)
{
    // Copies each value into std::vector so whole lists compare in one expectation.
    std::vector<std::vector<uint32_t>> result;
    for (const PArray<uint32_t>& value : values)
    {
        result.emplace_back(value.begin(), value.end());
    }
    return result;
}

std::vector<std::string> Defines(const PContextSwitch& contextSwitch, std::vector<uint32_t> value,
                                 PArray<PString>& defines)
{
    // The read cursor spans exactly the value, and it must end at the value's end: each switch
    // reads all its words and no more.
    PContextSwitchReadCursor cursor{value.data(), value.data() + value.size()};
    EXPECT_EQ(contextSwitch.getCompileDefines(cursor, nullptr, defines), PE_NO_ERROR);
    EXPECT_EQ(cursor.m_position, value.data() + value.size());
    std::vector<std::string> texts;
    for (const PString& define : defines)
    {
        // A define with a null string is recorded as empty.
        texts.emplace_back(define.c_str() != nullptr ? define.c_str() : "");
    }
    return texts;
}

TEST_F(LightsSwitchTest, SwitchesListEveryValueTheyCanTake)
{
    PArray<PArray<uint32_t>> values;
    const PContextSwitch& lights = *PContextSwitch::FindObject("NUM_LIGHTS");
    // The orthographic switch lists 0 and 1. With three LOD levels the LOD switch lists 0, 1 and
    // 2.
    ASSERT_EQ(PContextSwitch::FindObject("ORTHO_CAMERA")->enumerateValues(m_effect, values),
              PE_NO_ERROR);
    EXPECT_EQ(Values(values), (std::vector<std::vector<uint32_t>>{{0}, {1}}));
    m_effect.m_numSupportedShaderLODLevels = 3;
    ASSERT_EQ(PContextSwitch::FindObject("SHADER_LOD_LEVEL")->enumerateValues(m_effect, values),
              PE_NO_ERROR);
    EXPECT_EQ(Values(values), (std::vector<std::vector<uint32_t>>{{0}, {1}, {2}}));

    // No supported light types: the empty set alone.
    ASSERT_EQ(lights.enumerateValues(m_effect, values), PE_NO_ERROR);
    EXPECT_EQ(Values(values), (std::vector<std::vector<uint32_t>>{{0}}));
    // One type, no shadows, two lights.
    m_effect.m_supportedLightTypes.add(PLightType::find("SpotLight"));
    m_effect.m_maxLightCount = 2;
    ASSERT_EQ(lights.enumerateValues(m_effect, values), PE_NO_ERROR);
    // With up to two spot lights the values are one spot, then two spots, with the empty value
    // last.
    EXPECT_EQ(Values(values), (std::vector<std::vector<uint32_t>>{
                                  {1u | (3u << 4)}, {2u | (3u << 4) | (3u << 14)}, {0}}));
    // With the PCF shadow a spot light can cast, and a cascaded one it
    // cannot: one light with or without its shadow.
    m_effect.m_supportedShadowCasterTypes.add(PShadowCasterType::find("PCFShadowMap"));
    m_effect.m_supportedShadowCasterTypes.add(PShadowCasterType::find("CascadedShadowMap"));
    m_effect.m_maxLightCount = 1;
    ASSERT_EQ(lights.enumerateValues(m_effect, values), PE_NO_ERROR);
    // Spot with PCF is code 32 + 3 = 35. The cascade pairs with no spot value, so the values are
    // one unshadowed spot, one PCF spot and the empty value.
    EXPECT_EQ(Values(values), (std::vector<std::vector<uint32_t>>{
                                  {1u | (3u << 4)}, {1u | ((32u + 3u) << 4)}, {0}}));
}

TEST_F(LightsSwitchTest, ValuesGiveTheirCompilerDefines)
{
    PArray<PString> defines;
    const PContextSwitch& lod = *PContextSwitch::FindObject("SHADER_LOD_LEVEL");
    EXPECT_EQ(Defines(lod, {2}, defines), std::vector<std::string>{"-DSHADER_LOD_LEVEL=2"});
    // 0 adds nothing and leaves what the list held.
    EXPECT_EQ(Defines(lod, {0}, defines), std::vector<std::string>{"-DSHADER_LOD_LEVEL=2"});

    const PContextSwitch& lights = *PContextSwitch::FindObject("NUM_LIGHTS");
    EXPECT_EQ(Defines(lights, {0}, defines), std::vector<std::string>{"-DNUM_LIGHTS=0"});
    // A spot light with a PCF shadow and a directional one with a cascade.
    const uint32_t spot = 32 + 3;
    const uint32_t directional = 64 + 1;
    // Each light gives a LIGHTTYPE and a SHADOWTYPE define numbered by its place, after the count.
    EXPECT_EQ(Defines(lights, {2u | (spot << 4) | (directional << 14)}, defines),
              (std::vector<std::string>{
                  "-DNUM_LIGHTS=2", "-DLIGHTTYPE_0=SpotLight", "-DSHADOWTYPE_0=PCFShadowMap",
                  "-DLIGHTTYPE_1=DirectionalLight", "-DSHADOWTYPE_1=CascadedShadowMap"}));
    // A value cut short is refused instead of read past its end.
    PlinthTest::PrintCapture capture;
    // A count of 3 needs 34 bits, but the cursor holds one word.
    std::vector<uint32_t> cut = {3u};
    PContextSwitchReadCursor cursor{cut.data(), cut.data() + 1};
    EXPECT_EQ(lights.getCompileDefines(cursor, nullptr, defines), PE_OUT_OF_RANGE);
    // A count of 15 would need 4 + 150 bits, far beyond the three words given. That value is
    // refused too.
    std::vector<uint32_t> corrupt = {15u, 0u, 0u};
    PContextSwitchReadCursor corruptCursor{corrupt.data(), corrupt.data() + 3};
    EXPECT_EQ(lights.getCompileDefines(corruptCursor, nullptr, defines), PE_OUT_OF_RANGE);
}

// ---------------------------------------------------------------------------
// The effect's context variants

void AddEntry(PEffect& effect, std::vector<uint32_t> words)
{
    PNodeContext entry;
    // The entry's packed switches are sized to the given words and filled one by one before the
    // entry joins the effect's table.
    ASSERT_EQ(entry.m_packedSwitches.resize(uint32_t(words.size())), PE_NO_ERROR);
    for (uint32_t i = 0; i < words.size(); ++i)
    {
        entry.m_packedSwitches[i] = words[i];
    }
    ASSERT_EQ(effect.m_contextVariantSwitches.add(entry), PE_NO_ERROR);
}

TEST_F(ContextSwitchEvaluationTest, TheEffectFindsTheVariantOfEachDrawSituation)
{
    // Instancing then the orthographic camera, the table sorted.
    m_effect.m_contextSwitches.add(PContextSwitch::FindObject("INSTANCING_ENABLED"));
    // The null entry between the two switches writes no word. Each table entry therefore has two
    // words, instancing first.
    m_effect.m_contextSwitches.add(nullptr);
    m_effect.m_contextSwitches.add(PContextSwitch::FindObject("ORTHO_CAMERA"));
    // Entries are added in ascending order, and the search below relies on that order.
    for (std::vector<uint32_t> entry : {std::vector<uint32_t>{0, 0}, {0, 1}, {1, 0}, {1, 1}})
    {
        AddEntry(m_effect, entry);
    }
    PGeometry::PMeshSegment* instances = reinterpret_cast<PGeometry::PMeshSegment*>(&m_level);
    const struct
    {
        bool instanced;
        bool camera;
        float w;
        int32_t expected;
    } draws[] = {
        {false, false, 0.0f, 0}, {false, true, 1.0f, 1}, {true, true, 0.0f, 2},
        {true, true, 1.0f, 3},   {true, false, 1.0f, 2},
    };
    for (const auto& row : draws)
    {
        m_draw.m_instanceSegment = row.instanced ? instances : nullptr;
        m_draw.m_camera = row.camera ? &m_camera : nullptr;
        SetProjectionW(m_camera, row.w);
        EXPECT_EQ(m_effect.findContextVariantIndex(&m_instance, &m_scene, nullptr, &m_draw),
                  row.expected);
    }
    // A table without the draw's combination answers -1.
    m_effect.m_contextVariantSwitches.resizeWithPreserve(3);
    m_draw.m_instanceSegment = instances;
    m_draw.m_camera = &m_camera;
    EXPECT_EQ(m_effect.findContextVariantIndex(&m_instance, &m_scene, nullptr, &m_draw), -1);
}

TEST_F(ContextSwitchEvaluationTest, TheTableSortsByWordCountThenUnsignedWords)
{
    // No switches, one empty entry: every draw takes variant 0.
    AddEntry(m_effect, {});
    EXPECT_EQ(m_effect.findContextVariantIndex(nullptr, nullptr, nullptr, nullptr), 0);
    m_effect.m_contextVariantSwitches.clear();
    EXPECT_EQ(m_effect.findContextVariantIndex(nullptr, nullptr, nullptr, nullptr), -1);

    for (std::vector<uint32_t> entry :
         {std::vector<uint32_t>{5}, {0, 1}, {0, 0x80000000u}, {1, 0}, {0, 0, 0}})
    {
        AddEntry(m_effect, entry);
    }
    const struct
    {
        std::vector<uint32_t> probe;
        int32_t expected;
    } probes[] = {{{5}, 0},       {{0, 1}, 1}, {{0, 0x80000000u}, 2}, {{1, 0}, 3},
                  {{0, 0, 0}, 4}, {{}, -1},    {{0, 2}, -1},          {{0, 0, 0, 0}, -1}};
    for (const auto& row : probes)
    {
        EXPECT_EQ(m_effect.findContextVariant(row.probe.data(), uint32_t(row.probe.size())),
                  row.expected);
    }
}

TEST_F(ContextSwitchEvaluationTest, AnEffectListingASwitchOverAndOverStaysInsideTheProbe)
{
    PlinthTest::PrintCapture capture;
    // Forty light switches at three words each would ask for 120 words. The probe is sized to the
    // registry's total of seven.
    for (int i = 0; i < 40; ++i)
    {
        m_effect.m_contextSwitches.add(PContextSwitch::FindObject("NUM_LIGHTS"));
    }
    // With no lights each switch writes one zero word, so seven of them fill the probe. That
    // matches this seven-zero entry at index 0.
    AddEntry(m_effect, {0, 0, 0, 0, 0, 0, 0});
    // The probe holds the registry's seven words: seven lights values fit,
    // the eighth is refused and the search runs on what was written.
    EXPECT_EQ(m_effect.findContextVariantIndex(&m_instance, &m_scene, nullptr, &m_draw), 0);
}

}  // namespace
