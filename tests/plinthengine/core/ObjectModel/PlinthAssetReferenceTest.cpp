// Asset references: the registry's name hash and order, publishing and
// finding assets, imports that wait for them, and the script methods of
// references and the world.
#include <gtest/gtest.h>

#include <lua5.2/lua.hpp>

#include <string>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "ObjectModel/PlinthWorld.h"
#include "ObjectModelTestClasses.h"
#include "PlinthError.h"
#include "Scripting/PlinthCaller.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ObjectModelTest;

namespace
{

// An abstract class: imports that fall back to it have nothing to point at.
struct AbstractAsset : PBase
{
    virtual ~AbstractAsset() = default;
    uint32_t m_value = 0;

    static PClassDescriptor* GetClassDescriptor()
    {
        // Registered with the abstract descriptor kind, so an import that falls back to this class
        // gets PE_NOT_FOUND and leaves its slot untouched.
        return PRegisterClass<AbstractAsset, PClassDescriptorAbstract, PBase>("TestAbstractAsset");
    }
    // m_value is never declared as a member; the class only needs a descriptor in the namespace.
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
};

// Gives each test the registered and declared classes it uses, plus helpers that publish assets
// and queue imports the way loaded files do.
class AssetReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration and descriptor initialization come before any declare() below.
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        // The string class is declared because reference names reach scripts as PString objects.
        for (PClassDescriptor* descriptor :
             {GetStringClassDescriptor(), Described::GetClassDescriptor(),
              Widget::GetClassDescriptor(), Virtual::GetClassDescriptor(),
              AbstractAsset::GetClassDescriptor(), PAssetReference::GetClassDescriptor(),
              PAssetReferenceImport::GetClassDescriptor()})
        {
            descriptor->declare();
        }
    }

    // A list of references in the cluster, published as a loaded file's are.
    static PInstanceList* Publish(PCluster& cluster, std::initializer_list<const char*> names,
                                  PBase* asset, PClassDescriptor* assetType,
                                  PResult* result = nullptr)
    {
        PClassDescriptor* descriptor = PAssetReference::GetClassDescriptor();
        // The list has one slot per name, and every reference in it points at the same asset and
        // asset class.
        PInstanceList* list = cluster.allocateInstanceList(uint32_t(names.size()), descriptor, 0);
        uint32_t i = 0;
        for (const char* name : names)
        {
            // Each slot is raw storage: getBaseInBlock finds where the PBase part lies inside it,
            // and constructObject builds the reference there.
            PBase* base =
                descriptor->constructObject(descriptor->getBaseInBlock(list->getSlot(i++)));
            PAssetReference* reference = static_cast<PAssetReference*>(base);
            reference->m_id.set(name);
            reference->m_asset = asset;
            reference->m_assetType = assetType;
        }
        // Publishing happens here, as after a load. This registers each name with the owning
        // cluster, and the outcome reaches the caller only when result is given.
        const PResult published = PAssetReference::FixInstancesAfterLoading(list);
        if (result != nullptr)
        {
            *result = published;
        }
        return list;
    }

    static PAssetReferenceImport* Import(PCluster& cluster, const char* name,
                                         PClassDescriptor* target)
    {
        // The import starts with no pending slots, so resolving it does nothing until
        // addPendingSlot queues one.
        auto* import = static_cast<PAssetReferenceImport*>(
            cluster.create(1, PAssetReferenceImport::GetClassDescriptor()));
        import->m_id.set(name);
        import->m_targetAssetType = target;
        return import;
    }

    // Captures engine prints so a test can check for the messages that imports log.
    PlinthTest::PrintCapture m_print;
};

}  // namespace

TEST_F(AssetReferenceTest, NameHashCountsUtf8CharactersByCodePoint)
{
    // ASCII hashes as the type registry's names do.
    EXPECT_EQ(PAssetReference::ComputeHash("Shared/Texture"),
              PTypeRegistry::ComputeHash("Shared/Texture"));
    // The empty name leaves the seed 1973 untouched. Each character then multiplies by 33 and adds
    // its code point's low five bits, so U+00E9 gives 1973 × 33 + 9 = 65118.
    EXPECT_EQ(PAssetReference::ComputeHash(""), 1973u);
    // U+00E9 (C3 A9) is one character whose low five bits are 9; read byte by
    // byte it would be two.
    EXPECT_EQ(PAssetReference::ComputeHash("\xC3\xA9"), 1973u * 33 + (0xE9 & 0x1F));
    // The type registry hashes bytes, so for non-ASCII names the two hashes part.
    EXPECT_NE(PAssetReference::ComputeHash("\xC3\xA9"), PTypeRegistry::ComputeHash("\xC3\xA9"));
    // U+20AC (E2 82 AC) and U+1F600 (F0 9F 98 80).
    EXPECT_EQ(PAssetReference::ComputeHash("\xE2\x82\xAC"), 1973u * 33 + (0x20AC & 0x1F));
    // 'a' gives 65109 + 1 = 65110, and U+1F600 ends in five zero bits, so the sum is 65110 × 33 +
    // 0 = 2148630.
    EXPECT_EQ(PAssetReference::ComputeHash("a\xF0\x9F\x98\x80"),
              (1973u * 33 + ('a' & 0x1F)) * 33 + (0x1F600 & 0x1F));
    // A sequence cut short by the terminator ends the name there.
    EXPECT_EQ(PAssetReference::ComputeHash("a\xE2\x82"), 1973u * 33 + ('a' & 0x1F));
    // A null name hashes as the empty one, to the seed.
    EXPECT_EQ(PAssetReference::ComputeHash(nullptr), 1973u);
}

TEST_F(AssetReferenceTest, PublishedAssetsAreFoundByNameInAnyLetterCase)
{
    Widget asset;
    PCluster cluster;
    PResult result = PE_UNKNOWN_ERROR;
    // Both names point at the same Widget, and result is pre-set to an error so that success must
    // be written.
    PInstanceList* list = Publish(cluster, {"Shared/Texture", "other"}, PToBase(&asset),
                                  Widget::GetClassDescriptor(), &result);
    ASSERT_EQ(result, PE_NO_ERROR);
    // Lookup ignores letter case in either direction.
    PAssetReference* found = PAssetReference::findAsset("SHARED/texture");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_asset, PToBase(&asset));
    // Publishing records the cluster that owns the list in each reference.
    EXPECT_EQ(found->m_owningCluster, &cluster);
    // findAsset answers the registered reference itself, the object in the list's first slot.
    EXPECT_EQ(found, list->getObject(0));
    EXPECT_EQ(PAssetReference::findAsset("missing"), nullptr);
    // A null name finds nothing rather than matching the empty one.
    EXPECT_EQ(PAssetReference::findAsset(nullptr), nullptr);
    const PTypedObject typed = found->getAsset();
    EXPECT_EQ(typed.m_object, PToBase(&asset));
    EXPECT_EQ(typed.m_classDescriptor, Widget::GetClassDescriptor());
    // The stored ID keeps the spelling it was published with, not the spelling it was looked up
    // by.
    EXPECT_STREQ(found->getID().c_str(), "Shared/Texture");

    // The asset's member type answers its asset's class.
    const auto* member = static_cast<const PClassDataMember*>(
        PAssetReference::GetClassDescriptor()->findDataMember("m_asset"));
    ASSERT_NE(member, nullptr);
    // getType is asked per object: for this reference it answers the asset's class, Widget, not a
    // type fixed for the member.
    EXPECT_EQ(member->getType(found), Widget::GetClassDescriptor());

    // Deleting the references unregisters them; the name can be published again.
    cluster.deleteInstancesOfType(PAssetReference::GetClassDescriptor());
    // Any spelling of the removed name is gone from the registry.
    EXPECT_EQ(PAssetReference::findAsset("shared/texture"), nullptr);
    PCluster again;
    // Differs from the deleted name only in case, so it would collide were the old entry still
    // registered.
    Publish(again, {"shared/TEXTURE"}, PToBase(&asset), Widget::GetClassDescriptor(), &result);
    EXPECT_EQ(result, PE_NO_ERROR);
}

TEST_F(AssetReferenceTest, ReferencesOfAListThatMovedTakeItsCluster)
{
    Widget asset;
    PCluster first;
    PInstanceList* list = Publish(first, {"moving"}, PToBase(&asset), Widget::GetClassDescriptor());
    PCluster second;
    // Moves the list by hand, then asks the cluster to re-point the list's references at its new
    // owner.
    list->m_cluster = &second;
    PCluster::reassignAssetReferences(list);
    EXPECT_EQ(PAssetReference::findAsset("moving")->m_owningCluster, &second);
    // Points the list back at the cluster that allocated it before both clusters go out of scope.
    list->m_cluster = &first;
}

TEST_F(AssetReferenceTest, DuplicateAndNamelessReferencesFailTheirList)
{
    Widget asset;
    PCluster first;
    PResult result = PE_UNKNOWN_ERROR;
    Publish(first, {"dup"}, PToBase(&asset), Widget::GetClassDescriptor(), &result);
    ASSERT_EQ(result, PE_NO_ERROR);
    {
        PCluster second;
        // "DUP" matches "dup" case-insensitively. "fresh" comes before it and gets registered;
        // publishing stops at the collision, so "never" is not processed.
        Publish(second, {"fresh", "DUP", "never"}, PToBase(&asset), Widget::GetClassDescriptor(),
                &result);
        EXPECT_EQ(result, PE_ALREADY_EXISTS);
        // The error text quotes the name as the failing list spells it.
        EXPECT_NE(std::string(PError::GetLastError()).find("An asset called 'DUP' already exists"),
                  std::string::npos);
        // The reference registered before the duplicate is found until its
        // cluster goes; the one after it was never registered.
        EXPECT_NE(PAssetReference::findAsset("fresh"), nullptr);
        EXPECT_EQ(PAssetReference::findAsset("never"), nullptr);
    }
    // Once the second cluster is destroyed, its registered reference goes with it, while the first
    // cluster's "dup" stays.
    EXPECT_EQ(PAssetReference::findAsset("fresh"), nullptr);
    EXPECT_NE(PAssetReference::findAsset("dup"), nullptr);

    PCluster nameless;
    Publish(nameless, {""}, PToBase(&asset), Widget::GetClassDescriptor(), &result);
    // An empty name is refused with its own code, distinct from a duplicate.
    EXPECT_EQ(result, PE_NOT_INITIALIZED);
}

TEST_F(AssetReferenceTest, RegistryLockStartsAndEndsOnce)
{
    // The registry works without the lock's event too (waiters spin).
    PAssetReference::TerminateRegistryLock();
    EXPECT_EQ(PAssetReference::TerminateRegistryLock(), PE_NOT_INITIALIZED);
    EXPECT_EQ(PAssetReference::InitializeRegistryLock(), PE_NO_ERROR);
    // A second start reports PE_SET_ONCE and leaves the running lock as it is.
    EXPECT_EQ(PAssetReference::InitializeRegistryLock(), PE_SET_ONCE);
    EXPECT_EQ(PAssetReference::TerminateRegistryLock(), PE_NO_ERROR);
    EXPECT_EQ(PAssetReference::TerminateRegistryLock(), PE_NOT_INITIALIZED);
}

TEST_F(AssetReferenceTest, ImportFillsItsPendingSlotsWithTheAsset)
{
    Widget asset;
    PCluster publisher;
    // Published in lower case, while the import below asks in mixed case.
    Publish(publisher, {"shared/widget"}, PToBase(&asset), Widget::GetClassDescriptor());

    PCluster importer;
    // The target is Described, a base of the published Widget, so no wrong-type message is
    // expected.
    PAssetReferenceImport* import =
        Import(importer, "Shared/Widget", Described::GetClassDescriptor());
    Described* first = nullptr;
    // The slot starts with an unrelated address; resolve must overwrite whatever a slot holds.
    Described* second = reinterpret_cast<Described*>(this);
    ASSERT_EQ(import->addPendingSlot(reinterpret_cast<void**>(&first)), PE_NO_ERROR);
    ASSERT_EQ(import->addPendingSlot(reinterpret_cast<void**>(&second)), PE_NO_ERROR);
    // The same slot named twice stays one more entry, not a cycle.
    ASSERT_EQ(import->addPendingSlot(reinterpret_cast<void**>(&first)), PE_NO_ERROR);
    // Every queued slot is written, then the queue is emptied.
    ASSERT_EQ(import->resolve(), PE_NO_ERROR);
    // A pointer to the importer's class, not to the asset's PBase part.
    EXPECT_EQ(first, static_cast<Described*>(&asset));
    EXPECT_EQ(second, static_cast<Described*>(&asset));
    EXPECT_EQ(import->getPendingSlotCount(), 0u);
    // With nothing pending, a second resolve does nothing and succeeds.
    EXPECT_EQ(import->resolve(), PE_NO_ERROR);
    EXPECT_FALSE(m_print.contains(PRINT_INFORMATION, "wrong type"));
}

TEST_F(AssetReferenceTest, ImportOfTheWrongClassWarnsAndUsesTheAsset)
{
    Virtual asset;
    PCluster publisher;
    Publish(publisher, {"virtual"}, PToBase(&asset), Virtual::GetClassDescriptor());
    PCluster importer;
    // Virtual is not a Widget, so the class check fails. resolve still succeeds and writes the
    // asset anyway.
    PAssetReferenceImport* import = Import(importer, "virtual", Widget::GetClassDescriptor());
    void* slot = nullptr;
    import->addPendingSlot(&slot);
    ASSERT_EQ(import->resolve(), PE_NO_ERROR);
    EXPECT_TRUE(m_print.contains(PRINT_INFORMATION,
                                 "Found asset virtual of wrong type, wanted TestWidget, got "
                                 "TestVirtual\n"));
    // The slot holds the asset's PBase address minus Widget's base offset, as though the asset
    // were a Widget; adding the offset back gives the asset's PBase.
    EXPECT_EQ(static_cast<uint8_t*>(slot) + Widget::GetClassDescriptor()->m_offsetToBase,
              reinterpret_cast<uint8_t*>(PToBase(&asset)));
}

TEST_F(AssetReferenceTest, MissingAssetFallsBackToTheDefaultObject)
{
    PCluster importer;
    // No reference named "nowhere" is published, so the import falls back to its target class.
    PAssetReferenceImport* import = Import(importer, "nowhere", Widget::GetClassDescriptor());
    Widget* slot = nullptr;
    import->addPendingSlot(reinterpret_cast<void**>(&slot));
    ASSERT_EQ(import->resolve(), PE_NO_ERROR);
    EXPECT_TRUE(m_print.contains(
        PRINT_INFORMATION, "Failed to find asset nowhere of type TestWidget, using fallback\n"));
    // The fallback is the target class's default object, seen here through its PBase part.
    EXPECT_EQ(PToBase(slot), Widget::GetClassDescriptor()->getDefaultObject());
    // The default object has the constructor's values, so m_small is 3.
    EXPECT_EQ(slot->m_small, 3);
}

TEST_F(AssetReferenceTest, ImportWithoutAUsableTargetClassFails)
{
    PCluster importer;
    void* slot = nullptr;
    // With a null target class there is neither an asset class to check nor a fallback, so the
    // import fails.
    PAssetReferenceImport* nullTarget = Import(importer, "nowhere", nullptr);
    nullTarget->addPendingSlot(&slot);
    EXPECT_EQ(nullTarget->resolve(), PE_NOT_FOUND);

    PAssetReferenceImport* abstractTarget =
        Import(importer, "nowhere", AbstractAsset::GetClassDescriptor());
    abstractTarget->addPendingSlot(&slot);
    EXPECT_EQ(abstractTarget->resolve(), PE_NOT_FOUND);
    EXPECT_EQ(slot, nullptr);
    // Nothing waits: nothing to fail.
    PAssetReferenceImport* idle = Import(importer, "nowhere", nullptr);
    // An import with an empty queue has nothing to write and succeeds even without a target class.
    EXPECT_EQ(idle->resolve(), PE_NO_ERROR);
}

TEST_F(AssetReferenceTest, ImportIndexWrittenAndResolvedFindsTheSameImport)
{
    PCluster importer;
    PInstanceList* imports =
        importer.allocateInstanceList(2, PAssetReferenceImport::GetClassDescriptor(), 0);
    PClassDescriptor* descriptor = PAssetReferenceImport::GetClassDescriptor();
    for (uint32_t i = 0; i < 2; ++i)
    {
        descriptor->constructObject(descriptor->getBaseInBlock(imports->getSlot(i)));
    }
    // Entry 0 is left null, and the importer's list sits at entry 1 of the loaded lists.
    PInstanceList* lists[] = {nullptr, importer.m_instanceLists.first()->get()};
    PLoadedInstanceLists loaded{lists, 2};
    auto* secondImport = static_cast<PAssetReferenceImport*>(imports->getObject(1));
    // Filled with 0xFF so that both bytes must be written.
    uint8_t written[2] = {0xFF, 0xFF};
    uint32_t sizeWord = 0;
    ASSERT_EQ(PAssetReferenceImport::WriteIndex(secondImport, written, &sizeWord, &loaded),
              PE_NO_ERROR);
    EXPECT_EQ(written[0], 0);
    EXPECT_EQ(written[1], 1);
    // WriteIndex writes two bytes for the import at object 1 and reports a size word whose low
    // part is 2 and whose top bit is set.
    EXPECT_EQ(sizeWord, 0x80000002u);
    void* slot = nullptr;
    const char second[2] = {char(written[0]), char(written[1])};
    // Reading the bytes back does not write the slot; it queues the slot on the same import, which
    // now has one pending.
    ASSERT_EQ(PAssetReferenceImport::ResolveSlot(&slot, second, 2, &loaded), PE_NO_ERROR);
    EXPECT_EQ(secondImport->getPendingSlotCount(), 1u);
    // An import that is not one of the list's objects has no index.
    PAssetReferenceImport stray;
    EXPECT_EQ(PAssetReferenceImport::WriteIndex(&stray, written, &sizeWord, &loaded), PE_NOT_FOUND);

    const char third[2] = {0, 2};
    // {0, 2} follows the {0, 1} written for object 1, but the list holds only objects 0 and 1.
    EXPECT_EQ(PAssetReferenceImport::ResolveSlot(&slot, third, 2, &loaded), PE_NOT_FOUND);
    const char large[2] = {char(0x80), 0};
    EXPECT_EQ(PAssetReferenceImport::ResolveSlot(&slot, large, 2, &loaded), PE_NOT_FOUND);
    // One byte is too short for an index and is rejected before any lookup.
    EXPECT_EQ(PAssetReferenceImport::ResolveSlot(&slot, second, 1, &loaded), PE_INVALID_ARGUMENT);
    // Counting only the null first entry, no list of imports is loaded, so neither direction can
    // find the import.
    PLoadedInstanceLists none{lists, 1};
    EXPECT_EQ(PAssetReferenceImport::ResolveSlot(&slot, second, 2, &none),
              PE_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(PAssetReferenceImport::WriteIndex(secondImport, written, &sizeWord, &none),
              PE_INSUFFICIENT_INFORMATION);
}

TEST_F(AssetReferenceTest, PostLoadPassesRunOncePerLoadedCluster)
{
    Widget asset;
    PCluster publisher;
    Publish(publisher, {"pass"}, PToBase(&asset), Widget::GetClassDescriptor());
    PCluster importer;
    PAssetReferenceImport* import = Import(importer, "pass", Widget::GetClassDescriptor());
    Widget* slot = nullptr;
    import->addPendingSlot(reinterpret_cast<void**>(&slot));

    // A cluster built in code has both passes behind it.
    EXPECT_EQ(importer.resolveAssetReferences(), PE_NO_ERROR);
    // Both pass flags are set, so resolving returns at once without touching the slot.
    EXPECT_EQ(slot, nullptr);
    importer.m_flags = 0;
    // With the flags cleared, the pass runs and writes the published Widget into the slot.
    EXPECT_EQ(importer.resolveAssetReferences(), PE_NO_ERROR);
    EXPECT_EQ(slot, &asset);
    EXPECT_EQ(importer.fixInstancesAfterLoading(), PE_NO_ERROR);
    // After both passes have run, each leaves its own flag set, which keeps it from running again.
    EXPECT_EQ(importer.m_flags,
              uint32_t(PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED | PCLUSTER_FLAG_INSTANCES_FIXED));

    // A failing import leaves its pass to run again.
    PAssetReferenceImport* broken = Import(importer, "nowhere", nullptr);
    broken->addPendingSlot(reinterpret_cast<void**>(&slot));
    importer.m_flags = 0;
    EXPECT_EQ(importer.resolveAssetReferences(), PE_NOT_FOUND);
    // The resolved flag stays clear after a failure, so a later call runs the pass again.
    EXPECT_EQ(importer.m_flags & PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED, 0u);
    // Leaves the failing import with no queued pointer to the local slot.
    broken->clearPendingSlots();
}

TEST_F(AssetReferenceTest, ImportedDynamicClassTakesOverListsThatLayOutAlike)
{
    for (const bool alike : {true, false})
    {
        SCOPED_TRACE(alike ? "alike" : "larger");
        PCluster publisher;
        auto* registered = new PClassDescriptorDynamic(&publisher, "TestImportedClass",
                                                       Described::GetClassDescriptor());
        registered->addToNamespace();
        if (!alike)
        {
            // In the "larger" round an extra double makes the published class bigger than the
            // importer's own class of the same name.
            ASSERT_NE(registered->createDataMember("m_extra", PGetType<double>(), 0), nullptr);
        }
        // The asset is the class descriptor itself, so the reference's asset class is the
        // dynamic-descriptor class.
        Publish(publisher, {"TestImportedClass"}, registered,
                PClassDescriptorDynamic::GetClassDescriptor());

        PCluster importer;
        auto* own = new PClassDescriptorDynamic(&importer, "TestImportedClass",
                                                Described::GetClassDescriptor());
        own->addToNamespace();
        // The importer holds two objects laid out for its own class.
        ASSERT_NE(importer.create(2, own), nullptr);
        PInstanceList* list = importer.m_instanceLists.first()->get();
        // The import asks for a class descriptor by the shared class name; this is what lets the
        // published class replace the cluster's own.
        Import(importer, "TestImportedClass", PClassDescriptor::GetClassDescriptor());
        // Clears the pass flags so that fixInstancesAfterLoading runs its passes.
        importer.m_flags = 0;
        if (alike)
        {
            ASSERT_EQ(importer.fixInstancesAfterLoading(), PE_NO_ERROR);
            // When the layouts match, the importer's list is moved to the published class.
            EXPECT_EQ(list->m_classDescriptor, registered);
            // The cluster's own class is gone.
            bool ownLeft = false;
            for (auto* e = importer.m_classes.first(); e != importer.m_classes.end(); e = e->next())
            {
                ownLeft |= e->get() == own;
            }
            EXPECT_FALSE(ownLeft);
        }
        else
        {
            // Objects laid out for the cluster's class cannot take a larger one.
            EXPECT_EQ(importer.fixInstancesAfterLoading(), PE_CORRUPT_DATA);
            EXPECT_EQ(list->m_classDescriptor, own);
        }
    }
}

TEST_F(AssetReferenceTest, ListsTakenOverByAnImportedClassMoveTheirWorldCounts)
{
    PCluster publisher;
    auto* registered = new PClassDescriptorDynamic(&publisher, "TestCountedImport",
                                                   Described::GetClassDescriptor());
    registered->addToNamespace();
    Publish(publisher, {"TestCountedImport"}, registered,
            PClassDescriptorDynamic::GetClassDescriptor());
    PCluster importer;
    auto* own = new PClassDescriptorDynamic(&importer, "TestCountedImport",
                                            Described::GetClassDescriptor());
    own->addToNamespace();
    // Read now, while own is still a class of the importer; the takeover below removes it.
    const uint32_t ownIndex = own->m_classIndex;
    ASSERT_NE(importer.create(2, own), nullptr);
    Import(importer, "TestCountedImport", PClassDescriptor::GetClassDescriptor());

    // Both classes exist before the world sizes its groups.
    PWorld world;
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    // The world first counts the importer's two objects under own's index.
    world.addCluster(&importer);
    importer.m_flags = 0;
    ASSERT_EQ(importer.fixInstancesAfterLoading(), PE_NO_ERROR);
    // The takeover moves both the object count and the list count from own's group to the
    // published class's group.
    EXPECT_EQ(world.getGroup(registered->m_classIndex)->m_instanceCount, 2u);
    EXPECT_EQ(world.getGroup(registered->m_classIndex)->m_listCount, 1u);
    EXPECT_EQ(world.getGroup(ownIndex)->m_instanceCount, 0u);
    EXPECT_EQ(world.getGroup(ownIndex)->m_listCount, 0u);

    // Leaving the world takes away exactly what the lists count.
    world.removeCluster(&importer);
    EXPECT_EQ(world.getGroup(registered->m_classIndex)->m_instanceCount, 0u);
    EXPECT_EQ(world.getGroup(registered->m_classIndex)->m_listCount, 0u);
    // Counting by a class name includes its subclasses, so zero under PBase means no objects from
    // any class are left in the world.
    EXPECT_EQ(world.getInstanceCount("PBase"), 0u);
}

namespace
{

// The script methods of the world and of asset references, through the
// callers that engine start-up attaches to them.
class ScriptMethodsTest : public AssetReferenceTest
{
protected:
    void SetUp() override
    {
        AssetReferenceTest::SetUp();
        // The world and typed-object classes are declared because the script methods here are
        // called on them or return them.
        PWorld::GetClassDescriptor()->declare();
        PTypedObject::GetClassDescriptor()->declare();
        RegisterObjectModelScriptCallers();
        // Pushed objects use the "PlinthObject" metatable. luaL_newmetatable leaves that table on
        // the stack, and settop clears it.
        luaL_newmetatable(m_state, "PlinthObject");
        lua_settop(m_state, 0);
    }
    void TearDown() override { lua_close(m_state); }

    // Calls the method on the object with the arguments already pushed after
    // it; the stack then holds the result alone.
    void call(PClassDescriptor* descriptor, const char* method)
    {
        const PClassCallableMember* member = descriptor->findMethod(method);
        ASSERT_NE(member, nullptr) << method;
        ASSERT_NE(member->m_caller, nullptr) << method;
        // A caller returns its number of results, as a Lua C function does, and each method here
        // must give exactly one.
        ASSERT_EQ(member->m_caller->call(m_state), 1) << method;
        // One value left means the caller removed the object and its arguments and pushed only the
        // result.
        ASSERT_EQ(lua_gettop(m_state), 1) << method;
    }
    template <class T>
    void pushObject(T* object, PClassDescriptor* descriptor)
    {
        PScripting::PushPlinthObject(m_state, PToBase(object), descriptor);
    }

    // Each test gets a fresh state when the fixture is built; TearDown closes it.
    lua_State* m_state = luaL_newstate();
};

TEST_F(ScriptMethodsTest, WorldCountsObjectsByClassName)
{
    PWorld world;
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    PCluster cluster;
    cluster.create(2, Described::GetClassDescriptor());
    cluster.create(3, Widget::GetClassDescriptor());
    world.addCluster(&cluster);
    const struct
    {
        const char* name;
        lua_Integer count;
    } cases[] = {{"TestDescribed", 5}, {"TestWidget", 3}, {"NoSuchClass", 0}};
    for (const auto& c : cases)
    {
        // Empties the stack before each case, since call leaves the previous result on it.
        lua_settop(m_state, 0);
        pushObject(&world, PWorld::GetClassDescriptor());
        lua_pushstring(m_state, c.name);
        call(PWorld::GetClassDescriptor(), "getInstanceCount");
        EXPECT_EQ(lua_tointeger(m_state, 1), c.count) << c.name;
    }
    // The cluster is declared after the world, so it is destroyed first; detaching it here means
    // the world no longer holds it when it goes.
    world.removeCluster(&cluster);
}

TEST_F(ScriptMethodsTest, AssetReferenceAnswersItsNameAssetAndClass)
{
    PClassDescriptor* descriptor = PAssetReference::GetClassDescriptor();
    PCluster cluster;
    // The reference is built in a list slot, because a bare stack object would have no list.
    PInstanceList* list = cluster.allocateInstanceList(1, descriptor, 0);
    ASSERT_NE(list, nullptr);
    auto* reference = static_cast<PAssetReference*>(
        descriptor->constructObject(descriptor->getBaseInBlock(list->getSlot(0))));
    Widget asset;
    reference->m_id.set("Scripted/Asset");
    reference->m_asset = PToBase(&asset);
    reference->m_assetType = Widget::GetClassDescriptor();

    lua_settop(m_state, 0);
    pushObject(reference, descriptor);
    call(descriptor, "getID");
    // The name arrives as a PString object typed by the string class, not as a Lua string.
    const auto* id = PScripting::CheckPlinthObject(m_state, 1);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->m_classDescriptor, GetStringClassDescriptor());
    EXPECT_STREQ(reinterpret_cast<const PString*>(id->m_object)->c_str(), "Scripted/Asset");

    // The asset arrives as itself, typed by the reference's asset class.
    lua_settop(m_state, 0);
    pushObject(reference, descriptor);
    call(descriptor, "getAsset");
    const auto* object = PScripting::CheckPlinthObject(m_state, 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_object, PToBase(&asset));
    EXPECT_EQ(object->m_classDescriptor, Widget::GetClassDescriptor());

    lua_settop(m_state, 0);
    pushObject(reference, descriptor);
    call(descriptor, "getAssetType");
    const auto* type = PScripting::CheckPlinthObject(m_state, 1);
    ASSERT_NE(type, nullptr);
    // The asset class arrives as the descriptor object itself.
    EXPECT_EQ(type->m_object, PToBase(Widget::GetClassDescriptor()));

    // A reference without asset gives nil.
    reference->m_asset = nullptr;
    lua_settop(m_state, 0);
    pushObject(reference, descriptor);
    call(descriptor, "getAsset");
    // A reference with no asset pushes nil rather than an object.
    EXPECT_TRUE(lua_isnil(m_state, 1));
}

}  // namespace
