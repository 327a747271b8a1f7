// Header classes: objects of varying size whose children follow their fixed
// part, built, walked and destroyed through their class descriptor; the
// children are destroyed before the object that holds them.
#include <gtest/gtest.h>

#include <vector>

#include "ObjectModel/PlinthClassDescriptorHeader.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"

namespace
{

using namespace Plinth;

std::vector<int>& Destroyed()
{
    static std::vector<int> s_destroyed;
    return s_destroyed;
}

struct Child : PBase
{
    ~Child() { Destroyed().push_back(m_id); }
    int m_id = 0;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Child, PClassDescriptorConcrete, PBase>("TestHeaderChild");
    }
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
};

// A count of children, the children, then a run of plain floats.
struct Holder : PBase
{
    ~Holder() { Destroyed().push_back(-1); }
    uint32_t m_childCount = 0;
    uint32_t m_floatCount = 0;

    Child* children() { return reinterpret_cast<Child*>(this + 1); }
    float* floats() { return reinterpret_cast<float*>(children() + m_childCount); }

    static void VisitChildren(Holder* holder, PIChildClassVisitor* visitor)
    {
        visitor->visit(holder->children(), holder->m_childCount, Child::GetClassDescriptor(), 0);
        visitor->visit(holder->floats(), holder->m_floatCount, PGetType<float>(), 0);
    }
    static uint64_t GetObjectSize(const Holder* holder)
    {
        return sizeof(Holder) + holder->m_childCount * sizeof(Child) +
               holder->m_floatCount * sizeof(float);
    }
    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Holder, PClassDescriptorHeader, PBase>("TestHeaderHolder");
    }
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
};

struct FixedHolder : PBase
{
    static void VisitChildren(FixedHolder*, PIChildClassVisitor*) {}
    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<FixedHolder, PClassDescriptorHeaderWithoutDefaultConstructor, PBase>(
            "TestHeaderFixedHolder");
    }
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
};

// A header class whose constructor leaves its count as the memory held it.
struct UnsetHolder : PBase
{
    UnsetHolder() {}
    uint32_t m_childCount;

    // Counts the walks only: a walk here would report m_childCount children.
    static void VisitChildren(UnsetHolder*, PIChildClassVisitor*) { ++s_walks; }
    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<UnsetHolder, PClassDescriptorHeader, PBase>("TestHeaderUnsetHolder");
    }
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
    static inline int s_walks = 0;
};

class Recorder final : public PIChildClassVisitor
{
public:
    void visit(void* firstChild, uint32_t count, PType* childType, uint32_t flags) override
    {
        m_runs.push_back({firstChild, count, childType, flags});
    }
    struct Run
    {
        void* first;
        uint32_t count;
        PType* type;
        uint32_t flags;
    };
    std::vector<Run> m_runs;
};

TEST(ClassDescriptorHeader, FamiliesAreHeaderClassesWithTheirOwnConstruction)
{
    PClassDescriptor* holder = Holder::GetClassDescriptor();
    PClassDescriptor* fixed = FixedHolder::GetClassDescriptor();
    EXPECT_NE(holder->m_descriptorFlags & PCLASS_FLAG_HEADER, 0u);
    EXPECT_EQ(
        holder->m_descriptorFlags & (PCLASS_FLAG_ABSTRACT | PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR),
        0u);
    EXPECT_NE(fixed->m_descriptorFlags & PCLASS_FLAG_HEADER, 0u);
    EXPECT_NE(fixed->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR, 0u);
    alignas(16) uint8_t block[sizeof(Holder)] = {};
    EXPECT_TRUE(holder->construct(block));
    EXPECT_TRUE(holder->destruct(holder->getBaseInBlock(block)));
    EXPECT_FALSE(fixed->construct(block));
}

// The default object has no room for children: building it destroys the
// fixed part alone, whatever count the constructor left.
TEST(ClassDescriptorHeader, TheDefaultObjectIsDestroyedWithoutAWalkOfChildren)
{
    Destroyed().clear();
    PClassDescriptor* descriptor = UnsetHolder::GetClassDescriptor();
    ASSERT_NE(descriptor->getDefaultBuffer(), nullptr);
    EXPECT_EQ(UnsetHolder::s_walks, 0);
    EXPECT_TRUE(Destroyed().empty());
}

TEST(ClassDescriptorHeader, ChildrenAreVisitedAndDestroyedBeforeTheirHolder)
{
    Destroyed().clear();
    PClassDescriptor* descriptor = Holder::GetClassDescriptor();
    const size_t size = sizeof(Holder) + 3 * sizeof(Child) + 2 * sizeof(float);
    {
        PCluster cluster;
        PInstanceList* list = cluster.allocateInstanceListWithSize(sizeof(Holder), 1, descriptor,
                                                                   size - sizeof(Holder));
        ASSERT_NE(list, nullptr);
        Holder* holder = new (list->m_storage) Holder();
        holder->m_childCount = 3;
        holder->m_floatCount = 2;
        for (int i = 0; i < 3; ++i)
        {
            new (&holder->children()[i]) Child();
            holder->children()[i].m_id = 10 + i;
        }
        EXPECT_EQ(descriptor->getObjectSize(holder), size);
        // Building the class's default image made and destroyed one holder.
        Destroyed().clear();

        Recorder recorder;
        descriptor->visitChildren(holder, &recorder);
        ASSERT_EQ(recorder.m_runs.size(), 2u);
        EXPECT_EQ(recorder.m_runs[0].first, holder->children());
        EXPECT_EQ(recorder.m_runs[0].count, 3u);
        EXPECT_EQ(recorder.m_runs[0].type, Child::GetClassDescriptor());
        EXPECT_EQ(recorder.m_runs[1].type, PGetType<float>());
        EXPECT_TRUE(Destroyed().empty());
    }
    // Plain data is left alone; each child once, then the holder.
    EXPECT_EQ(Destroyed(), (std::vector<int>{10, 11, 12, -1}));
}

}  // namespace
