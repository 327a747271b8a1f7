/*
 * Exercises triggers, trigger types, the receiver and quarry components, their callback data and
 * the script methods of triggers. Every test first brings up the scene and gameplay classes
 * through the fixture. Trigger types live in a registry shared by the whole process, so a test
 * cannot assume it is the first to create a type on demand. Copies, components and Lua calls work
 * on objects built on the stack.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Gameplay/PlinthQuarryComponent.h"
#include "Gameplay/PlinthTrigger.h"
#include "Gameplay/PlinthTriggerReceiverComponent.h"
#include "Gameplay/PlinthTriggerType.h"
#include "Scene/PlinthEntity.h"
#include "SceneTestSupport.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PGameplay;

namespace
{

// SetUp runs before every test, but the preparation it calls does its work only on the first call.
class PTriggerTest : public testing::Test
{
protected:
    void SetUp() override { SceneTest::PrepareSceneClasses(); }
};

// Walks the trigger type registry from the first object until the next one is null. It answers
// true as soon as any type was created on demand, so the warning test can allow for types made by
// tests that ran earlier.
bool AnyTypeCreatedOnDemand()
{
    for (PTriggerType* type = PNamedSemantic<PTriggerType>::GetFirstObject(); type != nullptr;
         type = PNamedSemantic<PTriggerType>::GetNextObject(type))
    {
        if (type->m_createdOnDemand != 0)
        {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(PTriggerTest, ANewTriggerIsUnsetEnabledAndWithoutReceivers)
{
    PTrigger trigger;
    // A fresh trigger points at the shared UnsetTrigger type, which is registered up front rather
    // than created on demand.
    EXPECT_EQ(trigger.m_type, PTriggerType::GetUnsetTrigger());
    EXPECT_EQ(trigger.m_type->m_createdOnDemand, 0u);
    EXPECT_TRUE(trigger.getEnabled());
    EXPECT_EQ(trigger.m_triggerReceivers.getCount(), 0u);
    EXPECT_EQ(trigger.getLocalToWorldMatrix(), nullptr);

    // Names are compared with case, so "unsettrigger" fails, and a null name answers false.
    EXPECT_TRUE(trigger.isTriggerType("UnsetTrigger"));
    EXPECT_FALSE(trigger.isTriggerType("unsettrigger"));
    EXPECT_FALSE(trigger.isTriggerType(nullptr));
    // With no type at all, even the unset type's name no longer matches.
    trigger.m_type = nullptr;
    EXPECT_FALSE(trigger.isTriggerType("UnsetTrigger"));

    // The class's default object is such a trigger too.
    const auto* image = static_cast<const PTrigger*>(
        static_cast<const PBase*>(PTrigger::GetClassDescriptor()->getDefaultObject()));
    // The assertion stops the test before the default object is dereferenced if it is null.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_type, PTriggerType::GetUnsetTrigger());
    EXPECT_TRUE(image->m_enabled);
}

TEST_F(PTriggerTest, TriggerTypesAreFoundByNameAndMadeOnce)
{
    // Sampled before the capture starts, because the warning depends on the registry's earlier
    // state.
    const bool madeBefore = AnyTypeCreatedOnDemand();
    PlinthTest::PrintCapture capture;
    PTriggerType* door = PTriggerType::FindOrCreateDynamic("Door");
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ(door->getName(), "Door");
    // A type made through FindOrCreateDynamic is marked as created on demand.
    EXPECT_EQ(door->m_createdOnDemand, 1u);
    EXPECT_EQ(PTriggerType::FindOrCreateDynamic("Door"), door);
    // FindOrCreateDynamic matches names without case, so "DOOR" returns the existing Door type.
    // FindObject on the next line matches with case and finds nothing.
    EXPECT_EQ(PTriggerType::FindOrCreateDynamic("DOOR"), door);
    EXPECT_EQ(PNamedSemantic<PTriggerType>::FindObject("DOOR"), nullptr);
    ASSERT_NE(PTriggerType::FindOrCreateDynamic("Window"), nullptr);
    // The descriptor finds and creates through the same registry.
    EXPECT_EQ(PTriggerType::GetDescriptor()->find("door"), door);
    EXPECT_STREQ(PTriggerType::GetDescriptor()->m_name, "PTriggerType");

    // The performance warning comes with the kind's first type made on demand
    // only.
    const std::string warnings = capture.text(1);
    size_t count = 0;
    // Counts each occurrence by restarting the search one character past the last hit.
    for (size_t at = warnings.find("Performance warning"); at != std::string::npos;
         at = warnings.find("Performance warning", at + 1))
    {
        ++count;
    }
    // For example, if no type was made on demand before, exactly one warning naming 'Door' is
    // expected. If some type already existed, none is expected.
    EXPECT_EQ(count, madeBefore ? 0u : 1u);
    if (!madeBefore)
    {
        EXPECT_NE(warnings.find("'Door'"), std::string::npos);
    }

    PTrigger trigger;
    trigger.m_type = door;
    EXPECT_TRUE(trigger.isTriggerType("Door"));
    EXPECT_FALSE(trigger.isTriggerType("door"));
}

TEST_F(PTriggerTest, ASecondUnsetTriggerIsRefused)
{
    // Makes sure the original UnsetTrigger is registered before a second object with the same name
    // is built.
    PTriggerType::GetUnsetTrigger();
    PlinthTest::PrintCapture capture;
    // Constructing the type registers it. The clash is printed along with the name of the
    // registering function.
    PTriggerType duplicate("UnsetTrigger", 0);
    EXPECT_TRUE(capture.contains(3, "Duplicate object defined (UnsetTrigger)"));
    EXPECT_TRUE(capture.contains(
        3, "Plinth::PNamedSemantic<class Plinth::PGameplay::PTriggerType>::RegisterObject"));
    // An explicit second registration is refused, and lookup still yields the original type.
    EXPECT_EQ(PNamedSemantic<PTriggerType>::RegisterObject(&duplicate), PE_ALREADY_EXISTS);
    EXPECT_EQ(PNamedSemantic<PTriggerType>::FindObject("UnsetTrigger"),
              PTriggerType::GetUnsetTrigger());
}

TEST_F(PTriggerTest, CopiesOwnTheirReceiversAndNames)
{
    // The trigger stores plain pointers to these receivers, so they must outlive both the trigger
    // and its copy.
    PTriggerReceiverComponent receivers[2];
    PTrigger trigger;
    ASSERT_EQ(trigger.m_triggerReceivers.resize(2), PE_NO_ERROR);
    trigger.m_triggerReceivers[0] = &receivers[0];
    trigger.m_triggerReceivers[1] = &receivers[1];
    trigger.setEnabled(false);
    // The copy keeps the disabled flag and gets its own receiver array, at a different address,
    // holding the same receiver pointers.
    PTrigger copy(trigger);
    EXPECT_FALSE(copy.getEnabled());
    ASSERT_EQ(copy.m_triggerReceivers.getCount(), 2u);
    EXPECT_NE(copy.m_triggerReceivers.getElements(), trigger.m_triggerReceivers.getElements());
    EXPECT_EQ(copy.m_triggerReceivers[1], &receivers[1]);

    PScripting::PScript script;
    PTriggerReceiverComponent& receiver = receivers[0];
    EXPECT_EQ(&receiver.getComponentType(), PTriggerReceiverComponent::GetClassDescriptor());
    EXPECT_EQ(receiver.m_script, nullptr);
    // A new receiver has no entry point string, so c_str gives null.
    EXPECT_EQ(receiver.m_entryHandler.m_entryPoint.c_str(), nullptr);
    EXPECT_EQ(receiver.m_entryHandler.m_handler.m_classDescriptor, PBase::GetClassDescriptor());
    receiver.m_script = &script;
    receiver.m_entryHandler.m_entryPoint.set("onEnter");
    receiver.m_exitHandler.m_entryPoint.set("onExit");
    PTriggerReceiverComponent other;
    // Assignment shares the script pointer but duplicates the handler strings into new buffers.
    other = receiver;
    EXPECT_EQ(other.m_script, &script);
    EXPECT_STREQ(other.m_entryHandler.m_entryPoint.c_str(), "onEnter");
    EXPECT_NE(other.m_entryHandler.m_entryPoint.c_str(),
              receiver.m_entryHandler.m_entryPoint.c_str());
    EXPECT_STREQ(other.m_exitHandler.m_entryPoint.c_str(), "onExit");
}

TEST_F(PTriggerTest, QuarryAndReceiverAreComponentsOfTheirOwnClass)
{
    PEntity entity;
    PQuarryComponent quarry;
    PTriggerReceiverComponent receiver;
    // An entity takes both kinds of component, and lookup by class descriptor returns the quarry
    // added here.
    EXPECT_EQ(entity.addComponent(quarry), PE_NO_ERROR);
    EXPECT_EQ(entity.addComponent(receiver), PE_NO_ERROR);
    EXPECT_EQ(entity.getComponent(*PQuarryComponent::GetClassDescriptor()).m_object, &quarry);
    EXPECT_EQ(quarry.m_min.getX(), 0.0f);
    EXPECT_EQ(quarry.m_size.getZ(), 0.0f);
    EXPECT_EQ(quarry.m_previousLocalToWorldMatrix.m_matrix.getTranslation().getX(), 0.0f);
    EXPECT_EQ(quarry.m_previousLocalToWorldMatrix.m_matrix.m_elements[3], 1.0f);
}

TEST_F(PTriggerTest, CallbackDataIsBuiltFromTheDefaultObjects)
{
    PClassDescriptor* dataClass = PTriggerReceiverTypeCallbackData::GetClassDescriptor();
    // Raw aligned storage lets the class descriptor, not C++ construction, build the callback
    // data.
    alignas(PTriggerReceiverTypeCallbackData)
        uint8_t block[sizeof(PTriggerReceiverTypeCallbackData)];
    ASSERT_TRUE(dataClass->construct(block));
    auto* data = reinterpret_cast<PTriggerReceiverTypeCallbackData*>(block);
    // Each reference in fresh callback data points at its class's default object.
    EXPECT_EQ(static_cast<const void*>(PToBase(data->m_trigger)),
              PTrigger::GetClassDescriptor()->getDefaultObject());
    EXPECT_EQ(static_cast<const void*>(PToBase(data->m_quarryComponent)),
              PQuarryComponent::GetClassDescriptor()->getDefaultObject());
    EXPECT_EQ(static_cast<const void*>(data->m_triggerReceiverComponent.m_object),
              PTriggerReceiverComponent::GetClassDescriptor()->getDefaultObject());
    EXPECT_EQ(data->m_triggerReceiverComponent.m_classDescriptor,
              PTriggerReceiverComponent::GetClassDescriptor());
    EXPECT_EQ(data->m_entryCount, 0u);
    // Destroyed through the descriptor before the block goes out of scope.
    dataClass->destruct(data);
}

TEST_F(PTriggerTest, ScriptsReadAndSwitchTriggers)
{
    ScriptingTest::LuaState state;
    // Each listed method becomes a global Lua function that takes the trigger as its first
    // argument.
    SceneTest::BindMethods(state, PTrigger::GetClassDescriptor(),
                           {"isTriggerType", "getEnabled", "setEnabled", "getLocalToWorldMatrix"});
    PTrigger trigger;
    PWorldMatrix placement;
    // The matrix lives on the stack only for this test. The trigger merely points at it.
    trigger.m_localToWorldMatrix = &placement;
    SceneTest::SetGlobal(state, "trigger", &trigger, PTrigger::GetClassDescriptor());
    EXPECT_TRUE(
        SceneTest::RunForResult(state, "return isTriggerType(trigger, 'UnsetTrigger')").boolean);
    EXPECT_FALSE(SceneTest::RunForResult(state, "return isTriggerType(trigger, 'Door')").boolean);
    // An empty failure text means the chunk ran without error.
    EXPECT_EQ(state.run("setEnabled(trigger, false)"), "");
    EXPECT_FALSE(trigger.getEnabled());
    EXPECT_FALSE(SceneTest::RunForResult(state, "return getEnabled(trigger)").boolean);
    // The matrix comes back as a script object wrapping the same placement address.
    EXPECT_EQ(
        SceneTest::RunForResult(state, "return getLocalToWorldMatrix(trigger)").object.m_object,
        &placement);
}
