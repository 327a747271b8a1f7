/*
 * Declares the loader tests' runtime classes and describes matching file layouts for a chosen
 * pointer width. It then builds cluster file descriptions from those layouts: a scene of nodes,
 * leaves and optional header objects, and publisher and importer files whose asset references and
 * imports carry string, pointer and user fixups. LoadBytes and LoadFile turn the built bytes into
 * a PCluster that a Loaded owns. PrepareLoaderTests must run before any descriptor is used, and
 * its body runs only once. MemberOffset resolves member offsets through a file's parent chain, and
 * most of the builders rely on it.
 */
#include "LoaderTestClasses.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "SerializationTestSupport.h"
#include "plinthengine/core/Serialization/Internal/PlinthClusterReader.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace LoaderTest
{

namespace
{

// A variably sized class: its children follow its fixed part.
template <class T>
class PHeaderClassDescriptor : public PClassDescriptorConcrete<T>
{
public:
    // Forwards every argument by value to the concrete descriptor's constructor, so this class
    // accepts whatever arguments PRegisterClass passes.
    template <class... Arguments>
    explicit PHeaderClassDescriptor(Arguments... arguments)
        : PClassDescriptorConcrete<T>(arguments...)
    {
        // ORs the header flag into the flags the base constructor set, so no other flag is lost.
        this->m_descriptorFlags |= PCLASS_FLAG_HEADER;
    }

    // Reports the object's trailing children as m_childCount LoadVec values starting at
    // getChildren(), so the visitor learns how many bytes follow the fixed part.
    void visitChildren(void* object, PIChildClassVisitor* visitor) override
    {
        T* header = static_cast<T*>(object);
        visitor->visit(header->getChildren(), header->m_childCount, LoadVec::GetClassDescriptor(),
                       0);
    }
};

// Registers the descriptor with the type registry before any member is declared against it. It
// returns the descriptor so each DeclareMembers can start with one call.
PClassDescriptor* Begin(PClassDescriptor* descriptor)
{
    PTypeRegistry::getInstance().registerType(descriptor);
    return descriptor;
}

// Each member becomes a static local of the enclosing DeclareMembers, so it is built only on the
// first call. Both macros need a variable named descriptor in scope.
#define LOAD_SCALAR(T, type, member)                                          \
    static PClassDataMember s_##member(descriptor, PGetType<type>(), #member, \
                                       PLINTH_OFFSET_OF(T, member), 0)
// Unlike LOAD_SCALAR, takes a type or descriptor expression rather than a C++ type, and marks the
// member with PMEMBER_FLAG_POINTER.
#define LOAD_POINTER(T, type, member)                                                          \
    static PClassDataMember s_##member(descriptor, type, #member, PLINTH_OFFSET_OF(T, member), \
                                       PMEMBER_FLAG_POINTER)

// The PBase file layout has no members and alignment 1. It lives in a function-local static, so
// the address given to LayoutBuilder as a parent stays valid for the whole run.
const ClassLayout& BaseLayout()
{
    static const ClassLayout s_base = []
    {
        ClassLayout base;
        base.name = "PBase";
        base.alignment = 1;
        return base;
    }();
    return s_base;
}

// An engine array's class: its count, then its element pointer (to pointers
// when elementsArePointers). The element type is named as a type: the
// element pointer holds no value of it.
ClassLayout ArrayLayout(const std::string& name, uint32_t width, const std::string& element,
                        bool elementIsClass, bool elementsArePointers = false)
{
    // Every array class hangs off PBase and starts with a 32-bit count.
    LayoutBuilder builder(name, width, &BaseLayout());
    builder.scalar("m_count", "PUInt32");
    if (elementsArePointers)
    {
        builder.pointer("m_els", element, elementIsClass);
    }
    else
    {
        // The element slot is width bytes, typed as the element, so the file names the element
        // type without a separate pointer class.
        builder.field("m_els", element, width, width);
    }
    return builder.build();
}

// A shared array's class: its count, then its single element in place of the
// element pointer.
ClassLayout SharrayLayout(uint32_t width)
{
    ClassLayout layout = LayoutBuilder("PSharray<PUInt32>", width, &BaseLayout())
                             .scalar("m_count", "PUInt32")
                             .field("m_u", "PUInt32", 4, width, PMEMBER_FLAG_IN_PLACE)
                             .build();
    // Forces the size to two pointer-wide slots, count then element, whatever build() computed.
    // Width 4 gives 8 bytes and width 8 gives 16.
    layout.size = 2 * width;
    return layout;
}

ClassLayout StringLayout(uint32_t width)
{
    // A string is a single pointer-wide PChar buffer member carrying PMEMBER_FLAG_MARK_10.
    return LayoutBuilder("PString", width, &BaseLayout())
        .field("m_buffer", "PChar", width, width, PMEMBER_FLAG_MARK_10)
        .build();
}

template <typename T>
std::vector<uint8_t> Bytes(const T& value)
{
    // Copies the host object representation, so the bytes are in this machine's byte order.
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

void Set(ClusterFile& file, uint32_t list, uint32_t object, uint32_t offset, const void* value,
         uint32_t size)
{
    // at() throws on a list index past the end. The object stride is the byte size of the list's
    // class in the file.
    InstanceList& target = file.lists.at(list);
    const ClassLayout* layout = file.findClass(target.className);
    // The size_t cast keeps object times size from wrapping in 32 bits. For example, object 2 of a
    // 24-byte class at offset 4 writes from byte 52.
    std::memcpy(target.objects.data() + size_t(object) * layout->size + offset, value, size);
}

template <typename T>
void SetAt(ClusterFile& file, uint32_t list, uint32_t object, uint32_t offset, const T& value)
{
    // Writes sizeof(T) bytes in host order; callers must give offsets from the file layout, not
    // the runtime one.
    Set(file, list, object, offset, &value, sizeof(T));
}

}  // namespace

// Classes

PClassDescriptor* LoadVec::GetClassDescriptor()
{
    // Registers LoadVec with PBase as its parent under the name the file layouts use, so file and
    // runtime classes pair by name.
    return PRegisterClass<LoadVec, PClassDescriptorConcrete, PBase>("LoadVec");
}

void LoadVec::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    LOAD_SCALAR(LoadVec, float, m_x);
    LOAD_SCALAR(LoadVec, float, m_y);
    // The class is added to the namespace only after all its members are declared.
    descriptor->addToNamespace();
}

PClassDescriptor* LoadNode::GetClassDescriptor()
{
    return PRegisterClass<LoadNode, PClassDescriptorConcrete, PBase>("LoadNode");
}

void LoadNode::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    LOAD_SCALAR(LoadNode, uint32_t, m_id);
    // m_next is typed by LoadNode's own descriptor, so the pointer targets the same class.
    LOAD_POINTER(LoadNode, descriptor, m_next);
    // Three unsigned shorts declared as one fixed-size array, matching the file's
    // scalar("m_flags", "PUInt16", 3).
    static PClassDataMemberArrayFixedSize s_flags(descriptor, PGetType<unsigned short>(), "m_flags",
                                                  PLINTH_OFFSET_OF(LoadNode, m_flags), 0, 3);
    LOAD_SCALAR(LoadNode, double, m_value);
    descriptor->addToNamespace();
}

PClassDescriptor* LoadLeaf::GetClassDescriptor()
{
    return PRegisterClass<LoadLeaf, PClassDescriptorConcrete, LoadNode>("LoadLeaf");
}

void LoadLeaf::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    // Two LoadVec values held in place, then three LoadNode pointers. The flag on the second array
    // marks its elements as pointers.
    static PClassDataMemberArrayFixedSize s_corners(descriptor, LoadVec::GetClassDescriptor(),
                                                    "m_corners",
                                                    PLINTH_OFFSET_OF(LoadLeaf, m_corners), 0, 2);
    static PClassDataMemberArrayFixedSize s_links(descriptor, LoadNode::GetClassDescriptor(),
                                                  "m_links", PLINTH_OFFSET_OF(LoadLeaf, m_links),
                                                  PMEMBER_FLAG_POINTER, 3);
    // The type names passed here match the names ArrayLayout and SharrayLayout give the file
    // classes.
    static PClassDataMemberPlinthArray<LoadNode*, 4> s_children(
        descriptor, "m_children", PLINTH_OFFSET_OF(LoadLeaf, m_children), 0, "PArray<LoadNode*>");
    static PClassDataMemberPlinthArray<uint32_t, 4> s_numbers(
        descriptor, "m_numbers", PLINTH_OFFSET_OF(LoadLeaf, m_numbers), 0, "PArray<PUInt32>");
    static PClassDataMemberPlinthArray<LoadVec, 4> s_points(
        descriptor, "m_points", PLINTH_OFFSET_OF(LoadLeaf, m_points), 0, "PArray<LoadVec>");
    static PClassDataMemberPlinthSharray<uint32_t> s_few(
        descriptor, "m_few", PLINTH_OFFSET_OF(LoadLeaf, m_few), 0, "PSharray<PUInt32>");
    static PClassDataMember s_name(descriptor, GetStringClassDescriptor(), "m_name",
                                   PLINTH_OFFSET_OF(LoadLeaf, m_name), 0);
    // Raw pointers to plain data and to a class descriptor; the file resolves m_type through a
    // PType user fixup.
    LOAD_POINTER(LoadLeaf, PGetType<float>(), m_samples);
    LOAD_POINTER(LoadLeaf, PGetType<unsigned char>(), m_bytes);
    LOAD_POINTER(LoadLeaf, PClassDescriptor::GetClassDescriptor(), m_type);
    LOAD_POINTER(LoadLeaf, LoadVec::GetClassDescriptor(), m_corner);
    descriptor->addToNamespace();
}

PClassDescriptor* LoadHeader::GetClassDescriptor()
{
    // Uses PHeaderClassDescriptor, so LoadHeader carries the header flag and reports its trailing
    // LoadVec children.
    return PRegisterClass<LoadHeader, PHeaderClassDescriptor, PBase>("LoadHeader");
}

void LoadHeader::DeclareMembers()
{
    PClassDescriptor* descriptor = Begin(GetClassDescriptor());
    LOAD_SCALAR(LoadHeader, uint32_t, m_childCount);
    LOAD_SCALAR(LoadHeader, uint32_t, m_reserved);
    descriptor->addToNamespace();
}

void PrepareLoaderTests()
{
    // The static's initializer runs the setup once, in order: object model classes, descriptor
    // base, built-in types and PBase, the serialization module, then each listed class's
    // declare().
    static const bool s_prepared = []
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry& registry = PTypeRegistry::getInstance();
        registry.registerBuiltInTypes();
        registry.registerType(PBase::GetClassDescriptor());
        PSerialization::RegisterSerializationModule().initialize();
        // Engine classes the test files name (string, cluster, asset references, typed object) are
        // declared together with the four test classes.
        PClassDescriptor* classes[] = {
            GetStringClassDescriptor(),
            PCluster::GetClassDescriptor(),
            PAssetReference::GetClassDescriptor(),
            PAssetReferenceImport::GetClassDescriptor(),
            PTypedObject::GetClassDescriptor(),
            LoadVec::GetClassDescriptor(),
            LoadNode::GetClassDescriptor(),
            LoadLeaf::GetClassDescriptor(),
            LoadHeader::GetClassDescriptor(),
        };
        for (PClassDescriptor* descriptor : classes)
        {
            descriptor->declare();
        }
        return true;
    }();
    (void)s_prepared;
}

// Layouts

ClassLayout VecLayout(uint32_t width)
{
    return LayoutBuilder("LoadVec", width, &BaseLayout())
        .scalar("m_x", "float")
        .scalar("m_y", "float")
        .build();
}

ClassLayout NodeLayout(uint32_t width)
{
    // The virtual table comes first, so a 4-byte and an 8-byte pointer width shift every later
    // offset. m_value is the last member, which MakeSceneFile relies on when it drops it.
    ClassLayout node = LayoutBuilder("LoadNode", width, &BaseLayout())
                           .virtualTable()
                           .scalar("m_id", "PUInt32")
                           .pointer("m_next", "LoadNode")
                           .scalar("m_flags", "PUInt16", 3)
                           .scalar("m_value", "double")
                           .build();
    return node;
}

ClassLayout LeafLayout(uint32_t width)
{
    // The node layout is built locally and passed as the parent of LoadLeaf's builder.
    const ClassLayout node = NodeLayout(width);
    // The embedded array, shared-array and string layouts are built with the same width as the
    // leaf, and their class names match the runtime declarations.
    ClassLayout leaf =
        LayoutBuilder("LoadLeaf", width, &node)
            .embedded("m_corners", VecLayout(width), 2)
            .field("m_links", "LoadNode", width, width, PMEMBER_FLAG_POINTER, 3)
            .embedded("m_children", ArrayLayout("PArray<LoadNode*>", width, "LoadNode", true, true))
            .embedded("m_numbers", ArrayLayout("PArray<PUInt32>", width, "PUInt32", false))
            .embedded("m_points", ArrayLayout("PArray<LoadVec>", width, "LoadVec", true))
            .embedded("m_few", SharrayLayout(width))
            .embedded("m_name", StringLayout(width))
            .pointer("m_samples", "float", false)
            .pointer("m_bytes", "PUInt8", false)
            .pointer("m_type", "PClassDescriptor", false)
            .pointer("m_corner", "LoadVec")
            .build();
    // field() has no parameter for the class bit, so it is set after build() to mark m_links'
    // element type as a class.
    leaf.findMember("m_links")->typeIsClass = true;
    return leaf;
}

ClassLayout HeaderLayout(uint32_t width)
{
    // kPackedClassHeader marks LoadHeader as variably sized in the file, matching
    // PCLASS_FLAG_HEADER on the runtime side.
    return LayoutBuilder("LoadHeader", width, &BaseLayout())
        .scalar("m_childCount", "PUInt32")
        .scalar("m_reserved", "PUInt32")
        .flags(Format::kPackedClassHeader)
        .build();
}

void AddHeaderClasses(ClusterFile& file, uint32_t headerSize)
{
    // Only a non-standard size adds these two classes, before the standard header classes are
    // appended.
    if (headerSize != Plinth::PSerialization::PBinary::kHeaderSize)
    {
        // The header's last class, laid out shorter or longer.
        ClassLayout gl;
        gl.name = "PClusterHeaderGL";
        gl.parent = "PClusterHeaderBase";
        gl.size = headerSize;
        gl.members.push_back({"m_indexBufferSize", "PUInt32", false, 72, 4, 0, 0, {}});
        gl.members.push_back({"m_vertexBufferSize", "PUInt32", false, 76, 4, 0, 0, {}});
        // Sizes above 84 also get the words at 80 and 84. At 88 all four members fit; at 84 only
        // the two buffer sizes are declared.
        if (headerSize > 84)
        {
            gl.members.push_back({"m_maxTextureBufferSize", "PUInt32", false, 80, 4, 0, 0, {}});
            gl.members.push_back({"m_reservedWord", "PUInt32", false, 84, 4, 0, 0, {}});
        }
        ClassLayout header;
        header.name = "PClusterHeader";
        header.parent = "PClusterHeaderGL";
        header.size = headerSize;
        file.classes.push_back(gl);
        file.classes.push_back(header);
    }
    AddStandardHeaderClasses(file);
}

uint32_t MemberOffset(const ClusterFile& file, const std::string& className,
                      const std::string& member)
{
    // Walks from the named class up its parents, adding each passed layout's offsetFromParent
    // before looking in the parent. The first layout that declares the member gives base plus its
    // offset.
    uint32_t base = 0;
    for (const ClassLayout* layout = file.findClass(className); layout != nullptr;
         layout = layout->parent.empty() ? nullptr : file.findClass(layout->parent))
    {
        if (const MemberLayout* found = layout->findMember(member))
        {
            return base + found->offset;
        }
        base += layout->offsetFromParent;
    }
    // Reached when the class is missing or no layout in the chain declares the member.
    throw std::invalid_argument("no member " + className + "::" + member);
}

ClusterFile MakeSceneFile(const SceneOptions& options)
{
    // Every layout uses the same pointer width, so the whole file looks written by one writer.
    const uint32_t width = options.pointerWidth;
    ClusterFile file;
    file.byteOrder = options.byteOrder;
    AddHeaderClasses(file, options.headerSize);
    file.classes.push_back(VecLayout(width));
    file.classes.push_back(NodeLayout(width));
    if (options.withoutNodeValue)
    {
        // Removes m_value, the node layout's last member. The pointer findClass returns lets the
        // stored layout be edited in place.
        file.findClass("LoadNode")->members.pop_back();
    }
    // The array, shared-array and string classes are pushed before LoadLeaf, which embeds them.
    file.classes.push_back(ArrayLayout("PArray<LoadNode*>", width, "LoadNode", true, true));
    file.classes.push_back(ArrayLayout("PArray<PUInt32>", width, "PUInt32", false));
    file.classes.push_back(ArrayLayout("PArray<LoadVec>", width, "LoadVec", true));
    file.classes.push_back(SharrayLayout(width));
    file.classes.push_back(StringLayout(width));
    file.classes.push_back(LeafLayout(width));
    file.classes.push_back(HeaderLayout(width));
    // The stride between corners and trailing vectors comes from the file's LoadVec, not
    // sizeof(LoadVec).
    const uint32_t vecSize = file.findClass("LoadVec")->size;

    // Nodes 1, 2, 3 chained by m_next; the last one points nowhere.
    file.addList("LoadNode", 3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Node i gets id 1 + i and flags 10i, 10i+1, 10i+2, so node 2 holds 20, 21, 22.
        file.set(SCENE_NODES, i, "m_id", uint32_t(1 + i));
        const uint16_t flags[3] = {uint16_t(10 * i), uint16_t(10 * i + 1), uint16_t(10 * i + 2)};
        file.setMember(SCENE_NODES, i, "m_flags", flags, sizeof(flags));
        if (!options.withoutNodeValue)
        {
            // Values step by 0.25: 0.25, 0.5, 0.75.
            file.set(SCENE_NODES, i, "m_value", 0.25 * (i + 1));
        }
    }
    const uint32_t next = file.getMemberIndex("LoadNode", "m_next");
    // Node 2 has no fixup, so its m_next stays null.
    file.lists[SCENE_NODES].pointerFixups = {
        {next, 0, 1, SCENE_NODES, 0, 0, Format::kNoUserFixup},
        {next, 1, 2, SCENE_NODES, 0, 0, Format::kNoUserFixup},
    };

    // Leaves 10 and 11.
    file.addList("LoadLeaf", 2);
    InstanceList& leaves = file.lists[SCENE_LEAVES];
    for (uint32_t i = 0; i < 2; ++i)
    {
        // m_id and m_value are LoadNode members reached through the leaf's parent.
        file.set(SCENE_LEAVES, i, "m_id", uint32_t(10 + i));
        if (!options.withoutNodeValue)
        {
            file.set(SCENE_LEAVES, i, "m_value", -1.5 * (i + 1));
        }
        const uint32_t corners = MemberOffset(file, "LoadLeaf", "m_corners");
        for (uint32_t c = 0; c < 2; ++c)
        {
            // Corner c of leaf i gets x = 100i + 10c + 1 and y = x + 1. Leaf 1, corner 1 gets 111
            // and 112. The +4 is m_y, after LoadVec's first float.
            SetAt(file, SCENE_LEAVES, i, corners + c * vecSize, float(100 * i + 10 * c + 1));
            SetAt(file, SCENE_LEAVES, i, corners + c * vecSize + 4, float(100 * i + 10 * c + 2));
        }
    }
    // Counts that no storage comes with: leaf 1's numbers, and leaf 0's shared
    // array, whose file claims borrowed elements at a pointer of its own.
    const uint32_t few = MemberOffset(file, "LoadLeaf", "m_few");
    const uint32_t fewElement = MemberOffset(file, "PSharray<PUInt32>", "m_u");
    // Leaf 1's m_numbers starts with m_count, so this writes a count of 5 there. The arrayFixups
    // below give leaf 1 no numbers.
    SetAt(file, SCENE_LEAVES, 1, MemberOffset(file, "LoadLeaf", "m_numbers"), uint32_t(5));
    SetAt(file, SCENE_LEAVES, 0, few, uint32_t(0x80000003u));
    SetAt(file, SCENE_LEAVES, 0, few + fewElement, uint32_t(0x41414141u));
    // Leaf 1 keeps one element in place.
    SetAt(file, SCENE_LEAVES, 1, few, uint32_t(1));
    SetAt(file, SCENE_LEAVES, 1, few + fewElement, uint32_t(77));
    const uint32_t numbers[3] = {5, 6, 7};
    // Each appendArray returns the data's offset in the list's array area. The array fixups below
    // use that offset to point a member at it.
    const uint32_t numbersAt = leaves.appendArray(numbers, 3, 4);
    const char nameZero[] = "leaf zero";
    // sizeof includes the terminator: 10 bytes for "leaf zero", 4 for "one". Text is appended with
    // the extra 2 that SetName also passes.
    const uint32_t nameZeroAt = leaves.appendArray(nameZero, sizeof(nameZero), 1, 2);
    const char nameOne[] = "one";
    const uint32_t nameOneAt = leaves.appendArray(nameOne, sizeof(nameOne), 1, 2);
    const float samples[2] = {0.5f, 1.5f};
    const uint32_t samplesAt = leaves.appendArray(samples, 2, 4);
    const uint8_t bytes[4] = {9, 8, 7, 6};
    const uint32_t bytesAt = leaves.appendArray(bytes, 4, 1);
    // Two vectors, swapped float by float in a big-endian file.
    const float points[4] = {3.0f, -3.0f, 4.0f, -4.0f};
    const uint32_t pointsAt = leaves.appendArray(points, 4, 4);

    // m_els sits inside the embedded m_children and has no LoadLeaf member index, so the fixup
    // names a byte offset ORed with kMemberOffsetForm.
    const uint32_t childElements =
        Format::kMemberOffsetForm | (MemberOffset(file, "LoadLeaf", "m_children") +
                                     MemberOffset(file, "PArray<LoadNode*>", "m_els"));
    const uint32_t nameBuffer =
        Format::kMemberOffsetForm | MemberOffset(file, "LoadLeaf", "m_name");
    // Leaf 0 gets two child pointers and leaf 1 one, matching the childElements entries in
    // pointerFixups.
    leaves.pointerArrayFixups = {
        {childElements, 0, 2, 0},
        {childElements, 1, 1, 0},
    };
    const uint32_t leafNext = file.getMemberIndex("LoadNode", "m_next");
    const uint32_t links = file.getMemberIndex("LoadLeaf", "m_links");
    const uint32_t bytesMember = file.getMemberIndex("LoadLeaf", "m_bytes");
    const uint32_t type = file.getMemberIndex("LoadLeaf", "m_type");
    const uint32_t corner = file.getMemberIndex("LoadLeaf", "m_corner");
    const uint32_t corners = MemberOffset(file, "LoadLeaf", "m_corners");
    const uint32_t none = Format::kNoUserFixup;
    // Ordinary entries end in kNoUserFixup. The m_type entries end in 0 and 1, matching the two
    // PType entries of userFixups.
    leaves.pointerFixups = {
        {leafNext, 0, 2, SCENE_NODES, 0, 0, none},
        {links, 0, 0, SCENE_NODES, 0, 0, none},
        {links, 0, 1, SCENE_LEAVES, 0, 2, none},
        {childElements, 0, 1, SCENE_NODES, 0, 0, none},
        {childElements, 0, 1, SCENE_LEAVES, 0, 1, none},
        {childElements, 1, 0, SCENE_NODES, 0, 0, none},
        {bytesMember, 0, 0, SCENE_LEAVES, bytesAt + 1, 0, none},
        {type, 0, 0, 0, 0, 0, 0},
        {type, 1, 0, 0, 0, 0, 1},
        {corner, 0, 1, SCENE_LEAVES, corners + vecSize, 0, none},
        {corner, 1, 0, SCENE_LEAVES, corners, 0, none},
    };
    // Leaf 0 gets three numbers and leaf 1 two LoadVec points built from the four floats. Each
    // leaf's name is reached through the m_name offset form.
    leaves.arrayFixups = {
        {file.getMemberIndex("LoadLeaf", "m_numbers"), 0, 3, numbersAt},
        {nameBuffer, 0, uint32_t(sizeof(nameZero)), nameZeroAt},
        {nameBuffer, 1, uint32_t(sizeof(nameOne)), nameOneAt},
        {file.getMemberIndex("LoadLeaf", "m_samples"), 0, 2, samplesAt},
        {file.getMemberIndex("LoadLeaf", "m_points"), 1, 2, pointsAt},
    };
    file.userFixups = {
        {"PType", false, NameData("LoadNode"), {}, {}},
        {"PType", false, NameData("LoadLeaf"), {}, {}},
    };

    if (options.withHeaderObjects)
    {
        // One header object with three vectors after its fixed part.
        const ClassLayout* header = file.findClass("LoadHeader");
        InstanceList list;
        list.className = "LoadHeader";
        list.count = 1;
        // One object of the fixed part plus three LoadVec children, zero-filled before anything is
        // written.
        list.objects.assign(header->size + 3 * vecSize, 0);
        const uint32_t childCount = 3;
        // m_childCount is LoadHeader's first member and PBase has none, so the count goes at byte
        // 0.
        std::memcpy(list.objects.data(), &childCount, 4);
        for (uint32_t c = 0; c < 3; ++c)
        {
            // Child c holds (c + 0.25, c - 0.75), so child 2 holds 2.25 and 1.25.
            const float x = float(c) + 0.25f;
            const float y = float(c) - 0.75f;
            std::memcpy(list.objects.data() + header->size + c * vecSize, &x, 4);
            std::memcpy(list.objects.data() + header->size + c * vecSize + 4, &y, 4);
        }
        // Declares three LoadVec children starting at the end of the fixed part.
        list.children = {{"LoadVec", true, header->size, 0, 3, {}}};
        file.lists.push_back(std::move(list));
    }
    return file;
}

// Files that publish and import assets

namespace
{

// A class laid out as the program lays out T, whose members are placed by
// the caller at the program's offsets.
template <class T>
ClassLayout ProgramLayout(const char* name)
{
    // Builds the file class from the runtime descriptor's size, alignment and offsets, so the file
    // matches this program's layout.
    PClassDescriptor* descriptor = T::GetClassDescriptor();
    descriptor->getDefaultBuffer();
    ClassLayout layout;
    layout.name = name;
    layout.parent = "PBase";
    layout.size = sizeof(T);
    layout.alignment = alignof(T);
    layout.offsetFromParent = uint32_t(descriptor->m_offsetFromParent);
    layout.offsetToBase = uint32_t(descriptor->m_offsetToBase);
    layout.offsetToBaseInAllocatedBlock = uint32_t(descriptor->m_offsetToBaseInAllocatedBlock);
    return layout;
}

// The signed offset is stored as unsigned in the member layout.
MemberLayout Member(const char* name, const char* type, bool typeIsClass, int32_t offset,
                    uint32_t size, uint32_t flags)
{
    MemberLayout member;
    member.name = name;
    member.type = type;
    member.typeIsClass = typeIsClass;
    member.offset = uint32_t(offset);
    member.elementSize = size;
    member.flags = flags;
    return member;
}

ClusterFile NewAssetFile()
{
    ClusterFile file;
    // Standard header classes and 8-byte layouts, since ProgramLayout classes use this program's
    // own sizes.
    AddHeaderClasses(file);
    file.classes.push_back(NodeLayout(8));
    file.classes.push_back(StringLayout(8));
    return file;
}

// Appends the name's text to the list's array data and points the string
// member at offset stringOffset of object at it.
void SetName(ClusterFile& file, uint32_t list, uint32_t object, uint32_t stringOffset,
             const std::string& name)
{
    // The text is appended like the scene's names. The fixup names the string by byte offset with
    // kMemberOffsetForm and gives the text's byte count.
    const std::vector<uint8_t> text = NameData(name);
    const uint32_t at = file.lists[list].appendArray(text.data(), uint32_t(text.size()), 1, 2);
    file.lists[list].arrayFixups.push_back(
        {Format::kMemberOffsetForm | stringOffset, object, uint32_t(text.size()), at});
}

}  // namespace

ClusterFile MakePublisherFile(const std::string& name, uint32_t nodeID)
{
    // Wraps the single name, so both overloads build the same file.
    return MakePublisherFile(std::vector<std::string>{name}, nodeID);
}

ClusterFile MakePublisherFile(const std::vector<std::string>& names, uint32_t nodeID)
{
    ClusterFile file = NewAssetFile();
    ClassLayout reference = ProgramLayout<PAssetReference>("PAssetReference");
    // Members are placed at the program's offsets, each 8 bytes wide. m_assetType is not marked as
    // a class type.
    reference.members = {
        Member("m_id", "PString", true, PLINTH_OFFSET_OF(PAssetReference, m_id), 8, 0),
        Member("m_asset", "PBase", true, PLINTH_OFFSET_OF(PAssetReference, m_asset), 8,
               PMEMBER_FLAG_POINTER),
        Member("m_assetType", "PClassDescriptor", false,
               PLINTH_OFFSET_OF(PAssetReference, m_assetType), 8, PMEMBER_FLAG_POINTER),
    };
    file.classes.push_back(reference);
    const uint32_t nodes = file.addList("LoadNode", 1);
    file.set(nodes, 0, "m_id", nodeID);
    const uint32_t count = uint32_t(names.size());
    const uint32_t references = file.addList("PAssetReference", count);
    // Reference i points at the file's only node. Its type fixup names user fixup 0, the PType
    // entry for LoadNode. An empty name list gives a list of zero references.
    for (uint32_t i = 0; i < count; ++i)
    {
        SetName(file, references, i, PLINTH_OFFSET_OF(PAssetReference, m_id), names[i]);
        file.lists[references].pointerFixups.push_back(
            {file.getMemberIndex("PAssetReference", "m_asset"), i, 0, nodes, 0, 0,
             Format::kNoUserFixup});
        file.lists[references].pointerFixups.push_back(
            {file.getMemberIndex("PAssetReference", "m_assetType"), i, 0, 0, 0, 0, 0});
    }
    file.userFixups = {{"PType", false, NameData("LoadNode"), {}, {}}};
    return file;
}

ClusterFile MakeImporterFile(const std::string& name)
{
    ClusterFile file = NewAssetFile();
    ClassLayout import = ProgramLayout<PAssetReferenceImport>("PAssetReferenceImport");
    import.members = {
        Member("m_targetAssetType", "PClassDescriptor", false,
               PLINTH_OFFSET_OF(PAssetReferenceImport, m_targetAssetType), 8, PMEMBER_FLAG_POINTER),
        Member("m_id", "PString", true, PLINTH_OFFSET_OF(PAssetReferenceImport, m_id), 8, 0),
    };
    file.classes.push_back(import);
    // IMPORTER_IMPORTS and IMPORTER_NODES are used as list indices, so the imports list must be
    // added before the nodes list.
    file.addList("PAssetReferenceImport", 1);
    SetName(file, IMPORTER_IMPORTS, 0, PLINTH_OFFSET_OF(PAssetReferenceImport, m_id), name);
    file.lists[IMPORTER_IMPORTS].pointerFixups = {
        {file.getMemberIndex("PAssetReferenceImport", "m_targetAssetType"), 0, 0, 0, 0, 0, 0},
    };
    file.addList("LoadNode", 2);
    file.set(IMPORTER_NODES, 0, "m_id", 5u);
    file.set(IMPORTER_NODES, 1, "m_id", 6u);
    const uint32_t next = file.getMemberIndex("LoadNode", "m_next");
    // Both nodes' m_next fixups name user fixup 1, the import entry, rather than an object in a
    // list.
    file.lists[IMPORTER_NODES].pointerFixups = {
        {next, 0, 0, 0, 0, 0, 1},
        {next, 1, 0, 0, 0, 0, 1},
    };
    // The import's index in its list, 16-bit big-endian.
    file.userFixups = {
        {"PType", false, NameData("LoadNode"), {}, {}},
        {"PAssetReferenceImport", true, {0, 0}, {}, {}},
    };
    return file;
}

// Loading

Loaded::Loaded(Loaded&& other) noexcept
    : result(other.result), cluster(std::exchange(other.cluster, nullptr))
{
}

Loaded& Loaded::operator=(Loaded&& other) noexcept
{
    // The self-move guard keeps the held cluster from being freed and then taken back.
    if (this != &other)
    {
        // The cluster already held is freed before the other's is taken. The other is left null,
        // so its destructor frees nothing.
        if (cluster != nullptr)
        {
            cluster->destroy(kClusterDestroyFree);
        }
        result = other.result;
        cluster = std::exchange(other.cluster, nullptr);
    }
    return *this;
}

Loaded::~Loaded()
{
    if (cluster != nullptr)
    {
        // Only a cluster that finished loading is ever stored here, so a failed load leaves
        // nothing to free.
        cluster->destroy(kClusterDestroyFree);
    }
}

Loaded LoadBytes(const std::vector<uint8_t>& bytes, const char* name)
{
    Loaded loaded;
    SerializationTest::BytesReader reader(bytes, int32_t(bytes.size()), name);
    void* block = Allocate(sizeof(PCluster));
    // The cluster is constructed in place in a block from Allocate.
    PCluster* cluster = new (block) PCluster();
    loaded.result = PSerialization::PBinary::loadCluster(reader, cluster);
    // On failure the half-loaded cluster is destroyed at once. The caller gets the error with a
    // null cluster.
    if (loaded.result != PE_NO_ERROR)
    {
        cluster->destroy(kClusterDestroyFree);
        return loaded;
    }
    loaded.cluster = cluster;
    return loaded;
}

Loaded LoadFile(const ClusterFile& file)
{
    // Builds the description into file bytes first, then loads them like any byte buffer.
    return LoadBytes(BuildClusterFile(file));
}

LeafNumbersAndNames::LeafNumbersAndNames(const ClusterFile& file, uint32_t count,
                                         uint32_t numbersEach)
{
    const uint32_t numbers = file.getMemberIndex("LoadLeaf", "m_numbers");
    const uint32_t name = Format::kMemberOffsetForm | MemberOffset(file, "LoadLeaf", "m_name");
    // The numbers block holds 4-byte elements, the names block 1-byte ones.
    m_numbers.elementSize = 4;
    m_names.elementSize = 1;
    std::vector<uint32_t> values(numbersEach);
    for (uint32_t i = 0; i < count; ++i)
    {
        for (uint32_t v = 0; v < numbersEach; ++v)
        {
            // Leaf i gets values 3i + v, so with numbersEach 2, leaf 1 holds 3 and 4.
            values[v] = i * 3 + v;
        }
        // Offsets are recorded before each append, so each fixup points at its own leaf's values.
        m_numberFixups.push_back({numbers, i, numbersEach, uint32_t(m_numbers.bytes.size())});
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        m_numbers.bytes.insert(m_numbers.bytes.end(), bytes, bytes + values.size() * 4);
        const std::string text = "leaf " + std::to_string(i);
        m_nameFixups.push_back(
            {name, i, uint32_t(text.size() + 1), uint32_t(m_names.bytes.size())});
        m_names.bytes.insert(m_names.bytes.end(), text.c_str(), text.c_str() + text.size() + 1);
        // Pads each name to an even length: "leaf 0" plus its terminator is 7 bytes and becomes 8.
        m_names.bytes.resize((m_names.bytes.size() + 1) & ~size_t(1), 0);
    }
    // Names go after the numbers, so their fixups, recorded relative to the names block, are
    // shifted by its start below.
    m_names.offset = uint32_t(m_numbers.bytes.size());
    m_arraysSize = m_names.offset + uint32_t(m_names.bytes.size());
    for (Format::PArrayFixup& record : m_nameFixups)
    {
        record.m_offset += m_names.offset;
    }
}

void LeafNumbersAndNames::add(InstanceList& leaves)
{
    // The arrays are moved out of this object, so add should be called once per object. The fixups
    // are copied.
    leaves.arrays.push_back(std::move(m_numbers));
    leaves.arrays.push_back(std::move(m_names));
    leaves.arrayFixups.insert(leaves.arrayFixups.end(), m_numberFixups.begin(),
                              m_numberFixups.end());
    leaves.arrayFixups.insert(leaves.arrayFixups.end(), m_nameFixups.begin(), m_nameFixups.end());
}

std::vector<PBase*> ObjectsOf(const PCluster& cluster, const PClassDescriptor* descriptor)
{
    std::vector<PBase*> objects;
    // Returns the cluster's objects of the descriptor in the iterator's order.
    for (PClusterObjectIterator it(cluster, descriptor); !it.isDone(); it.advance())
    {
        objects.push_back(it.getObject());
    }
    return objects;
}

}  // namespace LoaderTest
