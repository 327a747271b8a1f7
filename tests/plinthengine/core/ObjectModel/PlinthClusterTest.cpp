/*
 * Exercises PCluster's instance lists, object buffer and iteration with Tracked objects, whose
 * destructors log their ids into a shared vector so that each test can check which objects died
 * and in what order. CreateTracked builds a list through PCluster::create and then numbers its
 * objects. IdsOf, ListsOf and FreedSlotsOf read back the iterator, the cluster's chain of lists
 * and a list's chain of freed slots. Most tests delete objects through the cluster and compare
 * those views and the log with expected values. The log is static, so SetUp clears it before each
 * fixture test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModelTestClasses.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ObjectModelTest;

namespace
{

// The ids of destroyed objects, in order of destruction.
std::vector<uint32_t>& Destroyed()
{
    // A function-local static, so the log outlives every cluster, including clusters destroyed at
    // the end of a test's scope.
    static std::vector<uint32_t> s_destroyed;
    return s_destroyed;
}

// Eight bytes: larger than a freed slot's link, smaller than a pointer pair.
struct Tracked : PBase
{
    ~Tracked()
    {
        // Objects keep id 0 until CreateTracked numbers them, so objects that are built but never
        // numbered leave no entry in the log.
        if (m_id != 0)
        {
            Destroyed().push_back(m_id);
        }
    }

    uint32_t m_id = 0;
    uint32_t m_value = 7;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Tracked, PClassDescriptorConcrete, PBase>("TestTracked");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        // Function-local statics, so repeated calls declare each member only once.
        static PClassDataMember s_id(descriptor, PGetType<uint32_t>(), "m_id",
                                     PLINTH_OFFSET_OF(Tracked, m_id), 0);
        static PClassDataMember s_value(descriptor, PGetType<uint32_t>(), "m_value",
                                        PLINTH_OFFSET_OF(Tracked, m_value), 0);
        descriptor->addToNamespace();
    }
};

// Derives from Tracked, so iterating Tracked's class reaches these objects, while
// deleteInstancesOfType on Tracked leaves them alone.
struct TrackedChild : Tracked
{
    uint32_t m_extra = 0;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<TrackedChild, PClassDescriptorConcrete, Tracked>("TestTrackedChild");
    }
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
};

// Too small to hold a freed slot's link.
struct Tiny : PBase
{
    uint16_t m_value = 0;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Tiny, PClassDescriptorConcrete, PBase>("TestTiny");
    }
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
};

// A class of Tracked objects that a loaded file would own: dynamic, in the
// cluster's namespace, deleted with the cluster.
PClassDescriptor* NewDynamicClass(PCluster& cluster, const char* name)
{
    auto* descriptor = new PClassDescriptorConcrete<Tracked>(
        &cluster, name, sizeof(Tracked), alignof(Tracked), Tracked::GetClassDescriptor(), 0);
    descriptor->m_descriptorFlags |= PCLASS_FLAG_DYNAMIC;
    descriptor->addToNamespace();
    return descriptor;
}

Tracked* AsTracked(PBase* base)
{
    return static_cast<Tracked*>(base);
}

// count objects of the class numbered firstId, firstId + 1, ...
Tracked* CreateTracked(PCluster& cluster, uint32_t count, uint32_t firstId,
                       PClassDescriptor* descriptor = Tracked::GetClassDescriptor())
{
    // create returns the first object, and the list found from it gives the rest by slot index.
    PBase* first = cluster.create(count, descriptor);
    const PInstanceList* list = cluster.findInstanceList(first);
    // A null list skips the numbering, and the caller then gets whatever create returned.
    for (uint32_t i = 0; list != nullptr && i < count; ++i)
    {
        AsTracked(list->getObject(i))->m_id = firstId + i;
    }
    return AsTracked(first);
}

std::vector<uint32_t> IdsOf(const PCluster& cluster, const PClassDescriptor* descriptor)
{
    std::vector<uint32_t> ids;
    // The iterator includes objects of subclasses and skips freed slots, so the result holds only
    // live objects of the class and its descendants, in list order.
    for (PClusterObjectIterator it(cluster, descriptor); !it.isDone(); it.advance())
    {
        ids.push_back(AsTracked(it.getObject())->m_id);
    }
    return ids;
}

std::vector<PInstanceList*> ListsOf(const PCluster& cluster)
{
    std::vector<PInstanceList*> lists;
    // Walks the cluster's chain in order, so a comparison also checks where new or absorbed lists
    // were linked.
    for (auto* e = cluster.m_instanceLists.first(); e != cluster.m_instanceLists.end();
         e = e->next())
    {
        lists.push_back(e->get());
    }
    return lists;
}

std::vector<uint8_t*> FreedSlotsOf(const PInstanceList& list)
{
    std::vector<uint8_t*> slots;
    // The tests expect this chain in ascending address order, whatever the order of the frees.
    for (uint8_t* slot = list.getFirstFreedSlot(); slot != nullptr;
         slot = list.getNextFreedSlot(slot))
    {
        slots.push_back(slot);
    }
    return slots;
}

PBase* AtAddress(uintptr_t address)
{
    // Builds addresses that the cluster must refuse; the tests pass them only to calls expected to
    // reject them.
    return reinterpret_cast<PBase*>(address);
}

class ClusterTest : public testing::Test
{
protected:
    // Destroyed() is static, so entries from an earlier test would otherwise show up in this
    // test's expectations.
    void SetUp() override { Destroyed().clear(); }
};

}  // namespace

TEST_F(ClusterTest, FreedSlotsChainInAddressOrderAndTheIteratorSkipsThem)
{
    PCluster cluster;
    // Ids run from 1 to 5, so an object's id is its slot index plus one.
    Tracked* objects = CreateTracked(cluster, 5, 1);
    ASSERT_NE(objects, nullptr);
    PInstanceList* list = cluster.findInstanceList(objects);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_objects, objects);
    EXPECT_EQ(objects[4].m_value, 7u);  // built from the defaults

    // Slots 3, 1 and 2 are freed in that order and destroy ids 4, 2 and 3 in that order, yet the
    // chain lists slots 1, 2 and 3 by address.
    for (int slot : {3, 1, 2})
    {
        EXPECT_EQ(cluster.deleteObject(&objects[slot]), PE_NO_ERROR);
    }
    EXPECT_EQ(FreedSlotsOf(*list),
              (std::vector<uint8_t*>{list->getSlot(1), list->getSlot(2), list->getSlot(3)}));
    EXPECT_EQ(Destroyed(), (std::vector<uint32_t>{4, 2, 3}));
    // Two objects stay live. Iteration yields only ids 1 and 5, and getObject returns null for
    // freed slot 2 and for index 5, which is past the count.
    EXPECT_EQ(list->m_liveCount, 2u);
    EXPECT_EQ(IdsOf(cluster, Tracked::GetClassDescriptor()), (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(list->getObject(0), &objects[0]);
    EXPECT_EQ(list->getObject(2), nullptr);
    EXPECT_EQ(list->getObject(4), &objects[4]);
    EXPECT_EQ(list->getObject(5), nullptr);

    // A slot above every freed one joins the end of the chain.
    EXPECT_EQ(cluster.deleteObject(&objects[4]), PE_NO_ERROR);
    EXPECT_EQ(FreedSlotsOf(*list).back(), list->getSlot(4));
    EXPECT_EQ(IdsOf(cluster, Tracked::GetClassDescriptor()), (std::vector<uint32_t>{1}));

    // The list owns its storage, so its last object takes it away.
    EXPECT_EQ(cluster.deleteObject(&objects[0]), PE_NO_ERROR);
    EXPECT_TRUE(cluster.m_instanceLists.isEmpty());
    // Each object is destroyed exactly once, in the order of the deletes.
    EXPECT_EQ(Destroyed(), (std::vector<uint32_t>{4, 2, 3, 5, 1}));
}

TEST_F(ClusterTest, FreeObjectRefusesAddressesThatAreNotALiveObjectOfTheList)
{
    PCluster cluster;
    Tracked* objects = CreateTracked(cluster, 5, 1);
    // A one-object list at another address, used below as the foreign object.
    Tracked* elsewhere = CreateTracked(cluster, 1, 9);
    PInstanceList* list = cluster.findInstanceList(objects);
    const uintptr_t start = reinterpret_cast<uintptr_t>(objects);

    struct Case
    {
        const char* what;
        PBase* object;
        PResult result;
        const char* report;
    };
    // Each address is refused: past the end, before the start and another list's object fail the
    // bounds check, while start + sizeof(Tracked) + 4 lies inside slot 1 and fails the check for a
    // slot start.
    const Case cases[] = {
        {"null", nullptr, PE_NULL_POINTER, ""},
        {"one slot past the end", AtAddress(start + 5 * sizeof(Tracked)), PE_INVALID_ARGUMENT,
         "is not within the bounds of the objects in this instance list"},
        {"before the start", AtAddress(start - sizeof(Tracked)), PE_INVALID_ARGUMENT,
         "is not within the bounds of the objects in this instance list"},
        {"another list's object", elsewhere, PE_INVALID_ARGUMENT,
         "is not within the bounds of the objects in this instance list"},
        {"inside a slot", AtAddress(start + sizeof(Tracked) + 4), PE_INVALID_ARGUMENT,
         "does not begin a slot of this instance list"},
    };
    for (const Case& test : cases)
    {
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(list->freeObject(test.object), test.result) << test.what;
        EXPECT_TRUE(capture.contains(PRINT_ERROR, test.report)) << test.what;
        // After each refusal the live count stays at 5 and the freed chain stays empty, so a
        // rejected free leaves the list as it was.
        EXPECT_EQ(list->m_liveCount, 5u) << test.what;
        EXPECT_EQ(list->getFirstFreedSlot(), nullptr) << test.what;
    }

    // A second free of the same object finds it in the chain.
    EXPECT_EQ(list->freeObject(&objects[2]), PE_NO_ERROR);
    // The second free destroys nothing more; the log keeps only id 3, the object of slot 2.
    EXPECT_EQ(list->freeObject(&objects[2]), PE_ALREADY_EXISTS);
    EXPECT_EQ(list->m_liveCount, 4u);
    EXPECT_EQ(Destroyed(), (std::vector<uint32_t>{3}));

    // Objects too small for a freed slot's link go only with their list.
    PBase* tiny = cluster.create(2, Tiny::GetClassDescriptor());
    PlinthTest::PrintCapture capture;
    // Tiny objects cannot be freed one by one, so deleteObject fails and both objects stay live.
    EXPECT_EQ(cluster.deleteObject(tiny), PE_UNSUPPORTED);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "are too small to record a freed slot"));
    EXPECT_EQ(cluster.findInstanceList(tiny)->m_liveCount, 2u);
}

TEST_F(ClusterTest, ObjectBufferIsAlignedSetOnceAndSubAllocatedInOrder)
{
    PCluster cluster;
    {
        PlinthTest::PrintCapture capture;
        // A size of 0 and a size below the requested available amount (10 < 20) are each refused
        // with their own error.
        EXPECT_EQ(cluster.setObjectBufferSize(0, 0, 0), PE_INVALID_ARGUMENT);
        EXPECT_TRUE(
            capture.contains(PRINT_ERROR, "Requested size for allocated buffer is 0 bytes"));
        EXPECT_EQ(cluster.setObjectBufferSize(10, 20, 0), PE_INVALID_ARGUMENT);
        EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                     "Requested size for allocated buffer (10 bytes) is less "
                                     "than the amount to be made available (20 bytes)"));
    }
    // With no buffer set yet, sub-allocation returns null.
    EXPECT_EQ(cluster.allocateFromObjectBuffer(4, 4), nullptr);

    ASSERT_EQ(cluster.setObjectBufferSize(100, 64, 2), PE_NO_ERROR);
    PClusterObjectBuffer* buffer = cluster.getObjectBuffers();
    ASSERT_NE(buffer, nullptr);
    // The buffer is 32-byte aligned, and its object area starts 32 bytes after it with the 64
    // bytes that were asked for.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 32, 0u);
    uint8_t* area = buffer->m_objectArea;
    EXPECT_EQ(area, reinterpret_cast<uint8_t*>(buffer) + 32);
    EXPECT_EQ(buffer->m_capacity, 64u);

    // Worked: 3 bytes at alignment 1 take area to area+3. The next request, at alignment 16,
    // rounds up to area+16 and ends at area+24. Then 40 bytes at alignment 8 end exactly at
    // area+64, so a 1-byte request fails and m_used is 64.
    EXPECT_EQ(cluster.allocateFromObjectBuffer(3, 1), area);
    EXPECT_EQ(cluster.allocateFromObjectBuffer(8, 16), area + 16);
    EXPECT_EQ(cluster.allocateFromObjectBuffer(40, 8), area + 24);
    EXPECT_EQ(cluster.allocateFromObjectBuffer(1, 1), nullptr);  // full
    EXPECT_EQ(buffer->m_used, 64u);

    PlinthTest::PrintCapture capture;
    // A second setObjectBufferSize fails with PE_SET_ONCE and keeps the first buffer.
    EXPECT_EQ(cluster.setObjectBufferSize(200, 100, 0), PE_SET_ONCE);
    EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                 "Unable to reallocate object buffer since it has "
                                 "already been allocated."));
    EXPECT_EQ(cluster.getObjectBuffers(), buffer);

    // The two list records come from behind the object area, aligned.
    const uintptr_t records = reinterpret_cast<uintptr_t>(area) + 104;
    const uintptr_t recordsEnd = records + 2 * cluster.m_instanceListPool.getItemSize();
    // Three records are asked for, while the buffer reserved two (the last argument of
    // setObjectBufferSize): the first two land in the reserved range and the third comes from
    // outside it.
    for (int i = 0; i < 3; ++i)
    {
        const uintptr_t record = reinterpret_cast<uintptr_t>(
            cluster.allocateInstanceList(1, Tracked::GetClassDescriptor(), 0));
        ASSERT_NE(record, 0u);
        EXPECT_EQ(record % alignof(PInstanceList), 0u);
        EXPECT_EQ(record >= records && record < recordsEnd, i < 2) << i;
    }
    for (PInstanceList* list : ListsOf(cluster))
    {
        list->m_constructed = false;  // never built
    }
}

TEST_F(ClusterTest, EmptiedListsStayOnlyInTheObjectBufferAndOnlyForStaticClasses)
{
    PCluster cluster;
    // 32 bytes of object area: two Tracked objects (16 bytes) and the dynamic class's object (8)
    // fit in 24. The next two objects would need 40 in all, so ownStorage gets storage of its own.
    ASSERT_EQ(cluster.setObjectBufferSize(256, 32, 4), PE_NO_ERROR);
    PClassDescriptor* dynamicClass = NewDynamicClass(cluster, "TestDynamicEmptied");
    Tracked* inBuffer = CreateTracked(cluster, 2, 1);
    Tracked* dynamicObject = CreateTracked(cluster, 1, 30, dynamicClass);
    Tracked* ownStorage = CreateTracked(cluster, 2, 11);  // the buffer is full
    ASSERT_NE(ownStorage, nullptr);
    PInstanceList* bufferList = cluster.findInstanceList(inBuffer);
    EXPECT_TRUE(cluster.isInObjectBuffer(bufferList->m_storage));
    EXPECT_TRUE(cluster.isInObjectBuffer(dynamicObject));
    EXPECT_FALSE(cluster.isInObjectBuffer(ownStorage));

    EXPECT_EQ(cluster.deleteObject(&inBuffer[0]), PE_NO_ERROR);
    EXPECT_EQ(cluster.deleteObject(&inBuffer[1]), PE_NO_ERROR);
    // The emptied buffer list of a static class stays linked with a live count of 0, and iteration
    // passes over it.
    EXPECT_EQ(ListsOf(cluster).size(), 3u);
    EXPECT_EQ(bufferList->m_liveCount, 0u);
    // Id 30 appears among Tracked's ids because NewDynamicClass gives the dynamic class Tracked as
    // its parent.
    EXPECT_EQ(IdsOf(cluster, Tracked::GetClassDescriptor()), (std::vector<uint32_t>{30, 11, 12}));

    EXPECT_EQ(cluster.deleteObject(dynamicObject), PE_NO_ERROR);
    EXPECT_EQ(cluster.deleteObject(&ownStorage[1]), PE_NO_ERROR);
    EXPECT_EQ(cluster.deleteObject(&ownStorage[0]), PE_NO_ERROR);
    // The dynamic class's list and the own-storage list go as soon as they empty, which leaves
    // only the buffer list.
    EXPECT_EQ(ListsOf(cluster), (std::vector<PInstanceList*>{bufferList}));
    // The emptied list still holds slot 0 in its freed chain, so deleting that object again
    // reports PE_ALREADY_EXISTS.
    EXPECT_EQ(cluster.deleteObject(&inBuffer[0]), PE_ALREADY_EXISTS);

    // A list without slots is passed over like one without live objects.
    Tracked* last = CreateTracked(cluster, 1, 40);
    // After releaseStorage the list has a count of 0, and the iterator moves on to the new list
    // that holds id 40.
    bufferList->releaseStorage();
    EXPECT_EQ(bufferList->m_count, 0u);
    EXPECT_EQ(IdsOf(cluster, Tracked::GetClassDescriptor()), (std::vector<uint32_t>{40}));
    // No list holds this address, so the cluster reports PE_NOT_FOUND rather than a bounds error.
    EXPECT_EQ(cluster.deleteObject(AtAddress(0x10)), PE_NOT_FOUND);
    EXPECT_EQ(cluster.deleteObject(last), PE_NO_ERROR);

    // Nothing to allocate is no failure: no list and nothing reported.
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(cluster.allocateInstanceList(0, Tracked::GetClassDescriptor(), 0), nullptr);
    EXPECT_EQ(cluster.allocateInstanceListWithSize(0, 1, Tracked::GetClassDescriptor(), 0),
              nullptr);
    EXPECT_EQ(cluster.create(0, Tracked::GetClassDescriptor()), nullptr);
    EXPECT_EQ(capture.all(), "");
}

TEST_F(ClusterTest, DeleteInstancesOfTypeIsExactWhileIterationFollowsSubclasses)
{
    PCluster cluster;
    // Before any list exists, a fresh iterator is done at once.
    EXPECT_TRUE(PClusterObjectIterator(cluster, Tracked::GetClassDescriptor()).isDone());
    CreateTracked(cluster, 2, 1);
    CreateTracked(cluster, 3, 11, TrackedChild::GetClassDescriptor());
    CreateTracked(cluster, 1, 3);

    // Creation order is kept: ids 1 and 2, then the three TrackedChild objects, then 3. PBase's
    // iteration finds all six objects, and TrackedChild's finds only its own three.
    EXPECT_EQ(IdsOf(cluster, Tracked::GetClassDescriptor()),
              (std::vector<uint32_t>{1, 2, 11, 12, 13, 3}));
    EXPECT_EQ(IdsOf(cluster, PBase::GetClassDescriptor()).size(), 6u);
    EXPECT_EQ(IdsOf(cluster, TrackedChild::GetClassDescriptor()),
              (std::vector<uint32_t>{11, 12, 13}));
    // No Tiny objects exist, so its iterator is done at once.
    EXPECT_TRUE(PClusterObjectIterator(cluster, Tiny::GetClassDescriptor()).isDone());

    // Only lists whose class is exactly Tracked go. Ids 1, 2 and 3 are destroyed, and the
    // TrackedChild list survives as the only list.
    cluster.deleteInstancesOfType(Tracked::GetClassDescriptor());
    EXPECT_EQ(Destroyed(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(IdsOf(cluster, Tracked::GetClassDescriptor()), (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(ListsOf(cluster).size(), 1u);
}

TEST_F(ClusterTest, AbsorbMovesListsBuffersRecordsAndDynamicClasses)
{
    {
        PCluster target;
        // The target's buffer holds the object with id 1. The source gets its own buffer with room
        // for two records.
        ASSERT_EQ(target.setObjectBufferSize(64, 64, 1), PE_NO_ERROR);
        PClusterObjectBuffer* targetBuffer = target.getObjectBuffers();
        CreateTracked(target, 1, 1);

        PCluster* source = new PCluster();
        ASSERT_EQ(source->setObjectBufferSize(256, 256, 2), PE_NO_ERROR);
        PClusterObjectBuffer* sourceBuffer = source->getObjectBuffers();
        PClassDescriptor* dynamicClass = NewDynamicClass(*source, "TestDynamicAbsorbed");
        Tracked* moved = CreateTracked(*source, 2, 21);
        CreateTracked(*source, 1, 30, dynamicClass);
        const std::vector<PInstanceList*> targetLists = ListsOf(target);
        // The expected order after absorb: the target's lists first, then the source's lists in
        // their own order.
        std::vector<PInstanceList*> expected = ListsOf(*source);
        expected.insert(expected.begin(), targetLists.begin(), targetLists.end());

        target.absorb(source);
        EXPECT_EQ(ListsOf(target), expected);
        for (PInstanceList* list : ListsOf(target))
        {
            EXPECT_EQ(list->m_cluster, &target);
        }
        EXPECT_TRUE(source->m_instanceLists.isEmpty());
        EXPECT_EQ(source->getObjectBuffers(), nullptr);
        // The source's buffer becomes the head of the target's buffer chain, linked ahead of the
        // target's own buffer.
        EXPECT_EQ(target.getObjectBuffers(), sourceBuffer);
        EXPECT_EQ(sourceBuffer->m_next, targetBuffer);
        // The dynamic class moves to the target's namespace, so the target finds it and the source
        // no longer does.
        EXPECT_EQ(dynamicClass->m_namespace, &target);
        EXPECT_EQ(target.findClass("TestDynamicAbsorbed"), dynamicClass);
        EXPECT_EQ(source->findClass("TestDynamicAbsorbed"), nullptr);

        // The source holds no lists now, so destroying it destroys no object.
        source->destroy(kClusterDestroyFree);
        EXPECT_TRUE(Destroyed().empty());
        EXPECT_EQ(IdsOf(target, Tracked::GetClassDescriptor()),
                  (std::vector<uint32_t>{1, 21, 22, 30}));
        // The moved list still counts as lying in an object buffer.
        EXPECT_EQ(target.deleteObject(&moved[0]), PE_NO_ERROR);
        EXPECT_EQ(target.deleteObject(&moved[1]), PE_NO_ERROR);
        // Three lists remain: id 1's list, the emptied moved list and the dynamic class's list.
        EXPECT_EQ(ListsOf(target).size(), 3u);
        EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("TestDynamicAbsorbed"), dynamicClass);
    }
    // Leaving the scope destroys the target. That destroys ids 1 and 30 after the earlier deletes
    // of 21 and 22, and takes the dynamic class out of the global namespace.
    EXPECT_EQ(Destroyed(), (std::vector<uint32_t>{21, 22, 1, 30}));
    EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("TestDynamicAbsorbed"), nullptr);
}

TEST_F(ClusterTest, AHeaderClassListHoldsOneObject)
{
    // A descriptor with no namespace that lives on the stack for the test; the header flag limits
    // its lists to one object.
    PClassDescriptorConcrete<Tracked> header(nullptr, "TestHeaderTracked", sizeof(Tracked),
                                             alignof(Tracked), Tracked::GetClassDescriptor(), 0);
    header.m_descriptorFlags |= PCLASS_FLAG_HEADER;
    PCluster cluster;
    ASSERT_EQ(cluster.setObjectBufferSize(128, 128, 2), PE_NO_ERROR);
    {
        PlinthTest::PrintCapture capture;
        // Asking for two instances of a header class fails with an error naming the class and the
        // count.
        EXPECT_EQ(cluster.allocateInstanceList(2, &header, 0), nullptr);
        EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                     "the specified class is a header class "
                                     "('TestHeaderTracked') and 2 instances have been required"));
    }
    // The failed list gave back its record and its bytes.
    EXPECT_TRUE(cluster.m_instanceLists.isEmpty());
    EXPECT_EQ(cluster.getObjectBuffers()->m_used, 0u);

    // One object plus 24 extra bytes: m_used grows by sizeof(Tracked) + 24, so the extra bytes
    // come from the same buffer.
    PInstanceList* list = cluster.allocateInstanceList(1, &header, 24);
    ASSERT_NE(list, nullptr);
    list->m_constructed = false;  // never built
    EXPECT_EQ(list->m_count, 1u);
    EXPECT_EQ(list->m_extraBytes, 24u);
    EXPECT_EQ(cluster.getObjectBuffers()->m_used, sizeof(Tracked) + 24);
}

TEST_F(ClusterTest, CreateRefusesClassesItCannotBuild)
{
    PClassDescriptorAbstract<Tracked> abstractClass(nullptr, "TestAbstractTracked", sizeof(Tracked),
                                                    alignof(Tracked), Tracked::GetClassDescriptor(),
                                                    0);
    PClassDescriptorWithoutDefaultConstructor<Tracked> noConstructor(
        nullptr, "TestNoConstructorTracked", sizeof(Tracked), alignof(Tracked),
        Tracked::GetClassDescriptor(), 0);
    // Neither abstract nor able to build an object: no buffers, no constructor.
    PClassDescriptorAbstract<Tracked> unbuildable(nullptr, "TestUnbuildable", sizeof(Tracked),
                                                  alignof(Tracked), Tracked::GetClassDescriptor(),
                                                  0);
    // Clearing the abstract flag leaves a descriptor that is neither marked abstract nor able to
    // construct, so create fails with no warning.
    unbuildable.m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_ABSTRACT);

    struct Case
    {
        PClassDescriptor* descriptor;
        const char* warning;
    };
    const Case cases[] = {
        {&abstractClass,
         "Class 'TestAbstractTracked' is abstract and an instance list cannot be allocated\n"},
        {&noConstructor,
         "Class 'TestNoConstructorTracked' has no default constructor and cannot "
         "be allocated with PCluster::create()\n"},
        {&unbuildable, ""},
    };
    PCluster cluster;
    // create returns null for 3 objects of each class, and the warning must match exactly,
    // trailing newline included.
    for (const Case& test : cases)
    {
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(cluster.create(3, test.descriptor), nullptr) << test.descriptor->m_name;
        EXPECT_EQ(capture.text(PRINT_WARNING), test.warning);
    }
    PlinthTest::PrintCapture capture;
    // 4 bytes cannot hold one Tracked, which needs 8, so the list is refused and no list stays
    // linked.
    EXPECT_EQ(cluster.allocateInstanceListWithSize(4, 1, Tracked::GetClassDescriptor(), 0),
              nullptr);
    EXPECT_EQ(capture.text(PRINT_WARNING),
              "Trying to allocate list of 1 'TestTracked' instances "
              "in 4 bytes when 8 bytes are required\n");
    EXPECT_TRUE(cluster.m_instanceLists.isEmpty());
}

TEST_F(ClusterTest, ObjectsAreAddressedThroughTheirBasePart)
{
    PClassDescriptor* descriptor = Widget::GetClassDescriptor();
    PCluster cluster;
    PBase* first = cluster.create(3, descriptor);
    ASSERT_NE(first, nullptr);
    // Widget's PBase part lies at a positive offset in its block, so the pointer that create
    // returns is the slot start plus that offset.
    const int32_t offset = descriptor->m_offsetToBaseInAllocatedBlock;
    ASSERT_GT(offset, 0);
    PInstanceList* list = cluster.findInstanceList(first);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first), list->m_storage + offset);

    std::vector<PBase*> visited;
    for (PClusterObjectIterator it(cluster, descriptor); !it.isDone(); it.advance())
    {
        // The iterator yields the base part, so it is cast back through Described to reach Widget
        // and check the fields that construction set.
        const Widget* widget = static_cast<Widget*>(static_cast<Described*>(it.getObject()));
        EXPECT_EQ(widget->id(), 2);  // virtual table in place
        EXPECT_EQ(widget->m_small, 3);
        visited.push_back(it.getObject());
    }
    ASSERT_EQ(visited.size(), 3u);
    EXPECT_EQ(visited[1], list->getObject(1));

    // A slot's start is not its object.
    PlinthTest::PrintCapture capture;
    // A slot start differs from its object's base address, so deleteObject refuses it, while the
    // base pointer from the iterator is accepted.
    EXPECT_EQ(cluster.deleteObject(reinterpret_cast<PBase*>(list->getSlot(1))),
              PE_INVALID_ARGUMENT);
    EXPECT_EQ(cluster.deleteObject(visited[1]), PE_NO_ERROR);
    EXPECT_EQ(list->m_liveCount, 2u);
}

TEST_F(ClusterTest, ReleasingListsDestroysEachLiveObjectOnce)
{
    PCluster cluster;
    Tracked* objects = CreateTracked(cluster, 4, 1);
    EXPECT_EQ(cluster.deleteObject(&objects[1]), PE_NO_ERROR);
    // This list's slots are never constructed. It is marked unbuilt, and the log below gains
    // nothing from it.
    PInstanceList* unbuilt = cluster.allocateInstanceList(2, Tracked::GetClassDescriptor(), 0);
    unbuilt->m_constructed = false;

    cluster.deleteAll();
    // Id 2 came from the earlier delete. deleteAll then destroys ids 1, 3 and 4 in slot order and
    // skips freed slot 1, so each object is destroyed once.
    EXPECT_EQ(Destroyed(), (std::vector<uint32_t>{2, 1, 3, 4}));
    EXPECT_TRUE(cluster.m_instanceLists.isEmpty());

    // The cluster is usable again.
    CreateTracked(cluster, 1, 5);
    EXPECT_EQ(IdsOf(cluster, Tracked::GetClassDescriptor()), (std::vector<uint32_t>{5}));
}

TEST(PClusterDescriptor, IsAnAbstractClassWithItsScriptMethods)
{
    PClassDescriptor* descriptor = PCluster::GetClassDescriptor();
    descriptor->declare();
    EXPECT_STREQ(descriptor->m_name, "PCluster");
    EXPECT_TRUE(descriptor->isAbstract());
    // Abstract, 16-byte aligned, PBase as parent and no data members; the four methods below must
    // each be found by name.
    EXPECT_EQ(descriptor->m_alignment, 16u);
    EXPECT_EQ(descriptor->m_parent, PBase::GetClassDescriptor());
    EXPECT_TRUE(descriptor->m_dataMembers.isEmpty());
    for (const char* method : {"create", "deleteObject", "deleteInstancesOfType", "absorb"})
    {
        EXPECT_NE(descriptor->findMethod(method), nullptr) << method;
    }
    // The same descriptor is found through both the type registry and the global namespace.
    EXPECT_EQ(PTypeRegistry::getInstance().find("PCluster"), descriptor);
    EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("PCluster"), descriptor);
}
