/*
 * Declares the described classes used by the serialization conversion tests, and builds matching
 * cluster-file class layouts and mappings over them. PrepareObjectModel sets up the object model
 * once per process and declares every test class. NewFile and the layout helpers build a
 * ClusterFile whose first class is PBase. MapFile packs such a file into a namespace block and
 * initializes a class mapping over it, by default against the global namespace the declarations
 * add to. DefaultObjects fills buffers from a descriptor's defaults.
 */
#include "ConversionTestClasses.h"

#include <stdexcept>

#include "Serialization/Internal/PlinthClusterFormat.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary::PInternal;

namespace ConversionTest
{

namespace
{

// A concrete class whose descriptor walks its children through T.
template <class T>
class PHeaderTestDescriptor : public PClassDescriptorConcrete<T>
{
public:
    using PClassDescriptorConcrete<T>::PClassDescriptorConcrete;

    // Forwards the child walk to T's static VisitChildren, so a class can describe data placed
    // after it in memory, as ConvHeader does.
    void visitChildren(void* object, PIChildClassVisitor* visitor) override
    {
        T::VisitChildren(static_cast<T*>(object), visitor);
    }
};

// Registers the descriptor with the type registry and returns it, so each DeclareMembers registers
// and binds in one line.
PClassDescriptor* Begin(PClassDescriptor* descriptor)
{
    PTypeRegistry::getInstance().registerType(descriptor);
    return descriptor;
}

}  // namespace

// Each expansion defines a function-local static named s_ plus the field, bound to a local named
// descriptor. The macro can therefore only be used inside a DeclareMembers that has one, and each
// member is built once.
#define CONV_SCALAR(T, type, member)                                          \
    static PClassDataMember s_##member(descriptor, PGetType<type>(), #member, \
                                       PLINTH_OFFSET_OF(T, member), 0)
// Here type is a descriptor expression rather than a C++ type, and count is the fixed number of
// elements.
#define CONV_ARRAY(T, type, member, count, flags)                               \
    static PClassDataMemberArrayFixedSize s_##member(descriptor, type, #member, \
                                                     PLINTH_OFFSET_OF(T, member), flags, count)

PClassDescriptor* ConvBase::GetClassDescriptor()
{
    return PRegisterClass<ConvBase, PClassDescriptorConcrete, PBase>("ConvBase");
}

void ConvBase::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvBase, uint32_t, m_base);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvPoint::GetClassDescriptor()
{
    return PRegisterClass<ConvPoint, PClassDescriptorConcrete, PBase>("ConvPoint");
}

void ConvPoint::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvPoint, float, m_x);
    CONV_SCALAR(ConvPoint, float, m_y);
    CONV_SCALAR(ConvPoint, float, m_z);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvPointEx::GetClassDescriptor()
{
    return PRegisterClass<ConvPointEx, PClassDescriptorConcrete, ConvPoint>("ConvPointEx");
}

void ConvPointEx::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvPointEx, uint32_t, m_tag);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvHolder::GetClassDescriptor()
{
    return PRegisterClass<ConvHolder, PClassDescriptorConcrete, PBase>("ConvHolder");
}

void ConvHolder::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvHolder, uint32_t, m_id);
    // Two ConvPoint values stored inline, with no flags.
    CONV_ARRAY(ConvHolder, ConvPoint::GetClassDescriptor(), m_corners, 2, 0);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvPointer::GetClassDescriptor()
{
    return PRegisterClass<ConvPointer, PClassDescriptorConcrete, PBase>("ConvPointer");
}

void ConvPointer::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvPointer, uint32_t, m_id);
    // PMEMBER_FLAG_POINTER makes m_point a pointer to a ConvPoint, whereas ConvRetyped's m_point
    // is held inline.
    static PClassDataMember s_point(descriptor, ConvPoint::GetClassDescriptor(), "m_point",
                                    PLINTH_OFFSET_OF(ConvPointer, m_point), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvRetyped::GetClassDescriptor()
{
    return PRegisterClass<ConvRetyped, PClassDescriptorConcrete, PBase>("ConvRetyped");
}

void ConvRetyped::DeclareMembers()
{
    // One class holding a float, fixed arrays of uint16_t and int, 8-, 32- and 64-bit scalars, and
    // an inline ConvPoint.
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvRetyped, float, m_value);
    CONV_ARRAY(ConvRetyped, PGetType<uint16_t>(), m_counts, 4, 0);
    CONV_SCALAR(ConvRetyped, uint8_t, m_small);
    CONV_SCALAR(ConvRetyped, uint32_t, m_big);
    CONV_SCALAR(ConvRetyped, double, m_wide);
    static PClassDataMember s_point(descriptor, ConvPoint::GetClassDescriptor(), "m_point",
                                    PLINTH_OFFSET_OF(ConvRetyped, m_point), 0);
    CONV_ARRAY(ConvRetyped, PGetType<int>(), m_numbers, 3, 0);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvVirtual::GetClassDescriptor()
{
    return PRegisterClass<ConvVirtual, PClassDescriptorConcrete, PBase>("ConvVirtual");
}

void ConvVirtual::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvVirtual, uint32_t, m_id);
    // m_next points to the same class, so the descriptor names itself as the member type.
    static PClassDataMember s_next(descriptor, descriptor, "m_next",
                                   PLINTH_OFFSET_OF(ConvVirtual, m_next), PMEMBER_FLAG_POINTER);
    CONV_ARRAY(ConvVirtual, PGetType<uint16_t>(), m_flags, 3, 0);
    CONV_SCALAR(ConvVirtual, double, m_value);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvRoot::GetClassDescriptor()
{
    return PRegisterClass<ConvRoot, PClassDescriptorConcrete, PBase>("ConvRoot");
}

void ConvRoot::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvRoot, uint32_t, m_root);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvMiddle::GetClassDescriptor()
{
    // ConvMiddle and ConvLeaf both derive from ConvRoot, which makes them two siblings under one
    // root.
    return PRegisterClass<ConvMiddle, PClassDescriptorConcrete, ConvRoot>("ConvMiddle");
}

void ConvMiddle::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvMiddle, uint32_t, m_middle);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvLeaf::GetClassDescriptor()
{
    return PRegisterClass<ConvLeaf, PClassDescriptorConcrete, ConvRoot>("ConvLeaf");
}

void ConvLeaf::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvLeaf, uint32_t, m_leaf);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvVec::GetClassDescriptor()
{
    return PRegisterClass<ConvVec, PClassDescriptorConcrete, PBase>("ConvVec");
}

void ConvVec::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvVec, float, m_x);
    CONV_SCALAR(ConvVec, float, m_y);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvNode::GetClassDescriptor()
{
    return PRegisterClass<ConvNode, PClassDescriptorConcrete, PBase>("ConvNode");
}

void ConvNode::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvNode, uint32_t, m_id);
    // Self-referencing pointer, as in ConvVirtual.
    static PClassDataMember s_next(descriptor, descriptor, "m_next",
                                   PLINTH_OFFSET_OF(ConvNode, m_next), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

PClassDescriptor* ConvLeafNode::GetClassDescriptor()
{
    return PRegisterClass<ConvLeafNode, PClassDescriptorConcrete, ConvNode>("ConvLeafNode");
}

void ConvLeafNode::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvLeafNode, double, m_value);
    CONV_ARRAY(ConvLeafNode, ConvVec::GetClassDescriptor(), m_corners, 2, 0);
    // m_links holds three pointers to ConvNode, whereas m_corners holds two ConvVec values inline.
    CONV_ARRAY(ConvLeafNode, ConvNode::GetClassDescriptor(), m_links, 3, PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

// The children are m_childCount ConvVec values placed right after the header. With m_childCount 3,
// the visitor gets three ConvVec entries starting at the first byte past sizeof(ConvHeader).
void ConvHeader::VisitChildren(ConvHeader* header, PIChildClassVisitor* visitor)
{
    visitor->visit(reinterpret_cast<uint8_t*>(header) + sizeof(ConvHeader), header->m_childCount,
                   ConvVec::GetClassDescriptor(), 0);
}

PClassDescriptor* ConvHeader::GetClassDescriptor()
{
    // Uses PHeaderTestDescriptor so that the descriptor's child walk reaches VisitChildren.
    return PRegisterClass<ConvHeader, PHeaderTestDescriptor, PBase>("ConvHeader");
}

void ConvHeader::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    CONV_SCALAR(ConvHeader, uint32_t, m_childCount);
    CONV_SCALAR(ConvHeader, uint32_t, m_reserved);
    descriptor->addToNamespace();
}

void PrepareObjectModel()
{
    // A function-local static set by a lambda makes the setup run once per process, so any test
    // may call this. The object model classes, descriptor base, built-in types and cluster file
    // classes are set up in this order before the test classes.
    static const bool s_prepared = []
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        Plinth::PSerialization::PBinary::DeclareClusterFileClasses();
        PClassDescriptor* classes[] = {
            ConvBase::GetClassDescriptor(),     ConvPoint::GetClassDescriptor(),
            ConvPointEx::GetClassDescriptor(),  ConvHolder::GetClassDescriptor(),
            ConvPointer::GetClassDescriptor(),  ConvRetyped::GetClassDescriptor(),
            ConvVirtual::GetClassDescriptor(),  ConvRoot::GetClassDescriptor(),
            ConvMiddle::GetClassDescriptor(),   ConvLeaf::GetClassDescriptor(),
            ConvVec::GetClassDescriptor(),      ConvNode::GetClassDescriptor(),
            ConvLeafNode::GetClassDescriptor(), ConvHeader::GetClassDescriptor(),
        };
        // Declares every listed class before any test maps a file against the namespace.
        for (PClassDescriptor* descriptor : classes)
        {
            descriptor->declare();
        }
        return true;
    }();
    (void)s_prepared;
}

const PlinthTest::AssetFile::ClassLayout& FileBase()
{
    // The PBase layout every file class builds on, made once with only its name and an alignment
    // of 1 set.
    static const PlinthTest::AssetFile::ClassLayout s_base = []
    {
        PlinthTest::AssetFile::ClassLayout base;
        base.name = "PBase";
        base.alignment = 1;
        return base;
    }();
    return s_base;
}

// Puts PBase first so that later layouts can name it as their base.
PlinthTest::AssetFile::ClusterFile NewFile()
{
    PlinthTest::AssetFile::ClusterFile file;
    file.classes.push_back(FileBase());
    return file;
}

// Lays out ConvVec as two floats on the PBase layout, matching ConvVec's described members.
PlinthTest::AssetFile::ClassLayout VecLayout(uint32_t width)
{
    return PlinthTest::AssetFile::LayoutBuilder("ConvVec", width, &FileBase())
        .scalar("m_x", "float")
        .scalar("m_y", "float")
        .build();
}

PlinthTest::AssetFile::ClassLayout NodeLayout(uint32_t width)
{
    // Adds a virtual table before m_id and gives m_next as a pointer to ConvNode. The scalar is
    // typed PUInt32 in the file, while the described member is uint32_t.
    return PlinthTest::AssetFile::LayoutBuilder("ConvNode", width, &FileBase())
        .virtualTable()
        .scalar("m_id", "PUInt32")
        .pointer("m_next", "ConvNode")
        .build();
}

PlinthTest::AssetFile::ClassLayout LeafNodeLayout(uint32_t width)
{
    const PlinthTest::AssetFile::ClassLayout node = NodeLayout(width);
    PlinthTest::AssetFile::ClassLayout leaf =
        PlinthTest::AssetFile::LayoutBuilder("ConvLeafNode", width, &node)
            .scalar("m_value", "double")
            .embedded("m_corners", VecLayout(width), 2)
            .field("m_links", "ConvNode", width, width, kPackedMemberPointer, 3)
            .build();
    // Set on the finished layout, marking ConvNode, the type of m_links, as a class.
    leaf.findMember("m_links")->typeIsClass = true;
    return leaf;
}

PlinthTest::AssetFile::ClusterFile NodeFile(uint32_t width)
{
    // Classes are added base first: PBase, ConvVec, ConvNode, then ConvLeafNode, which derives
    // from ConvNode and embeds ConvVec.
    PlinthTest::AssetFile::ClusterFile file = NewFile();
    file.classes.push_back(VecLayout(width));
    file.classes.push_back(NodeLayout(width));
    file.classes.push_back(LeafNodeLayout(width));
    return file;
}

PClassDescriptorMapping* MappedFile::classMapping(const char* name) const
{
    // Class ids run from 1 to getClassCount inclusive.
    for (uint32_t id = 1; id <= mapping.getClassCount(); ++id)
    {
        PClassDescriptorMapping* found = mapping.getClassMapping(id);
        if (std::strcmp(found->m_name, name) == 0)
        {
            return found;
        }
    }
    // A missing class ends the test with the name in the exception message.
    throw std::invalid_argument(std::string("no class mapping ") + name);
}

std::unique_ptr<MappedFile> MapFile(const PlinthTest::AssetFile::ClusterFile& file, bool report,
                                    PNamespace* space, PResult* initializeResult)
{
    // The mapping is initialized over block's bytes, so block must stay alive and unchanged while
    // mapping is used. Keeping both in one heap object keeps them together when it is returned.
    auto mapped = std::make_unique<MappedFile>();
    mapped->block = PlinthTest::AssetFile::BuildPackedNamespace(file);
    const PResult result = mapped->mapping.initialize(
        mapped->block.data(), uint32_t(mapped->block.size()),
        space != nullptr ? space : PNamespace::GetGlobalNamespace(), report);
    // The result is written only if asked for, and the MappedFile is returned even when initialize
    // fails.
    if (initializeResult != nullptr)
    {
        *initializeResult = result;
    }
    return mapped;
}

// Places count copies of the descriptor's default buffer back to back, m_size bytes each. With an
// m_size of 24 and a count of 3, the vector holds 72 bytes and the second copy starts at offset
// 24; a count of 0 gives an empty vector.
std::vector<uint8_t> DefaultObjects(PClassDescriptor* descriptor, uint32_t count)
{
    const uint8_t* defaults = descriptor->getDefaultBuffer();
    std::vector<uint8_t> objects(size_t(descriptor->m_size) * count);
    for (uint32_t i = 0; i < count; ++i)
    {
        std::memcpy(objects.data() + size_t(i) * descriptor->m_size, defaults, descriptor->m_size);
    }
    return objects;
}

}  // namespace ConversionTest
