/*
 * Describes the modifier network data to the object model and checks it after loading. Each class
 * gets a descriptor from PRegisterClass and has its members declared. The info packet is a header
 * followed in memory by its code records, then its instance records, then 2-byte buffer records.
 * Each accessor starts where the previous array ends, so all three depend only on the header
 * counts. After a load, every packet and network is validated before use: the records must fit in
 * the object's bytes, name registered modifiers with matching stream counts, and wire in-range
 * buffers of matching sizes. The network must also agree with its packet, instance by instance,
 * and any failure reports its reason and refuses the list with PE_CORRUPT_DATA.
 */
#include "DynamicGeometry/PlinthModifierNetwork.h"

#include "Geometry/PlinthDataBlockBase.h"
#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthClassDescriptorHeader.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scene/PlinthSceneClassDescriptor.h"

namespace Plinth::PDynamicGeometry
{

namespace
{

// Names this unit in the error reports of both load hooks and of the input stream look-up.
constexpr const char* kUnit = "DynamicGeometry\\PlinthModifierNetwork";

// Whether modifier is one of the registered modifiers: a damaged file can
// leave a code's modifier pointing anywhere.
bool IsRegisteredModifier(const PModifier* modifier)
{
    // A linear walk of the registered modifiers that compares addresses only and never
    // dereferences modifier, so a wild pointer from a file is tested without being read.
    for (const PModifier* registered = PModifier::GetFirstObject(); registered != nullptr;
         registered = PModifier::GetNextObject(registered))
    {
        if (registered == modifier)
        {
            return true;
        }
    }
    return false;
}

}  // namespace

// PRenderStreamInput

PClassDescriptor* PRenderStreamInput::GetClassDescriptor()
{
    // Each descriptor comes from PRegisterClass under the class's own name; the same getter serves
    // DeclareMembers and DeclareModifierNetworkClasses.
    return PRegisterClass<PRenderStreamInput, PClassDescriptorConcrete, PBase>("PRenderStreamInput",
                                                                               4);
}

void PRenderStreamInput::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    // The descriptor is registered with the type registry before its members are declared and
    // before it is added to the namespace; every DeclareMembers here keeps that order.
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PRenderStreamInput, int32_t, m_source);
    PLINTH_MEMBER(PRenderStreamInput, int32_t, m_stream);
    descriptor->addToNamespace();
}

// PModifierNetworkBuffer

PClassDescriptor* PModifierNetworkBuffer::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkBuffer, PClassDescriptorConcrete, PBase>(
        "PModifierNetworkBuffer", 4);
}

void PModifierNetworkBuffer::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // m_type is declared by hand against the render data type's semantic descriptor with the
    // pointer flag; being a function-local static, the member object is constructed once however
    // often this runs.
    static PClassDataMember s_type(descriptor, PGeometry::PRenderDataType::GetSemanticDescriptor(),
                                   "m_type", PLINTH_OFFSET_OF(PModifierNetworkBuffer, m_type),
                                   PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PModifierNetworkBuffer, uint32_t, m_modifier);
    PLINTH_MEMBER(PModifierNetworkBuffer, uint32_t, m_stream);
    PLINTH_MEMBER(PModifierNetworkBuffer, uint32_t, m_elementSize);
    PLINTH_MEMBER(PModifierNetworkBuffer, uint32_t, m_info);
    descriptor->addToNamespace();
}

// PModifierAndInputs

PClassDescriptor* PModifierAndInputs::GetClassDescriptor()
{
    return PRegisterClass<PModifierAndInputs, PClassDescriptorConcrete, PBase>("PModifierAndInputs",
                                                                               4);
}

void PModifierAndInputs::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The modifier pointer is declared the same way, against PModifier's semantic descriptor with
    // the pointer flag.
    static PClassDataMember s_modifier(descriptor, PModifier::GetSemanticDescriptor(), "m_modifier",
                                       PLINTH_OFFSET_OF(PModifierAndInputs, m_modifier),
                                       PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PModifierAndInputs, uint32_t, m_persistentStateOffset);
    PLINTH_MEMBER(PModifierAndInputs, uint32_t, m_stateBlockOffset);
    PLINTH_ARRAY_MEMBER(PModifierAndInputs, PRenderStreamInput, 4, m_inputs,
                        "PArray<PRenderStreamInput>");
    descriptor->addToNamespace();
}

// PRenderStream

PClassDescriptor* PRenderStream::GetClassDescriptor()
{
    return PRegisterClass<PRenderStream, PClassDescriptorConcrete, PBase>("PRenderStream", 4);
}

void PRenderStream::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_POINTER_MEMBER(PRenderStream, PGeometry::PDynamicDataBlock, m_dataBlock);
    PLINTH_POINTER_MEMBER(PRenderStream, PGeometry::PVertexStream, m_vertexStream);
    descriptor->addToNamespace();
}

// Info packet records

PClassDescriptor* PModifierNetworkInfoPacket_ModifierCode::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkInfoPacket_ModifierCode, PClassDescriptorConcrete, PBase>(
        "PModifierNetworkInfoPacket_ModifierCode", 16);
}

void PModifierNetworkInfoPacket_ModifierCode::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_modifier(
        descriptor, PModifier::GetSemanticDescriptor(), "m_modifier",
        PLINTH_OFFSET_OF(PModifierNetworkInfoPacket_ModifierCode, m_modifier),
        PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PModifierNetworkInfoPacket_ModifierCode, uint32_t, m_inputCount);
    PLINTH_MEMBER(PModifierNetworkInfoPacket_ModifierCode, uint32_t, m_outputCount);
    descriptor->addToNamespace();
}

PClassDescriptor* PModifierNetworkInfoPacket_ModifierInstance::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkInfoPacket_ModifierInstance, PClassDescriptorConcrete,
                          PBase>("PModifierNetworkInfoPacket_ModifierInstance", 16);
}

void PModifierNetworkInfoPacket_ModifierInstance::DeclareMembers()
{
    using Instance = PModifierNetworkInfoPacket_ModifierInstance;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(Instance, uint32_t, m_persistentStateOffset);
    PLINTH_MEMBER(Instance, uint32_t, m_stateBlockOffset);
    PLINTH_MEMBER(Instance, uint8_t, m_codeIndex);
    // The fixed array holds kMaximumWiredStreams buffer indices, inputs first and then outputs,
    // which is why validate bounds a code's input plus output count by that same constant.
    PLINTH_FIXED_MEMBER(Instance, uint8_t, m_inputOutputIndices, kMaximumWiredStreams);
    descriptor->addToNamespace();
}

PClassDescriptor* PModifierNetworkInfoPacket_Buffer::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkInfoPacket_Buffer, PClassDescriptorConcrete, PBase>(
        "PModifierNetworkInfoPacket_Buffer", 2);
}

void PModifierNetworkInfoPacket_Buffer::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PModifierNetworkInfoPacket_Buffer, uint16_t, m_elementSize);
    descriptor->addToNamespace();
}

// PModifierNetworkInfoPacket

const PModifierNetworkInfoPacket_ModifierCode* PModifierNetworkInfoPacket::getCodes() const
{
    // The code records start directly after the header; getInstances and getBuffers chain from
    // here using only m_modifierCodeCount and m_modifierInstanceCount.
    return reinterpret_cast<const PModifierNetworkInfoPacket_ModifierCode*>(this + 1);
}

const PModifierNetworkInfoPacket_ModifierInstance* PModifierNetworkInfoPacket::getInstances() const
{
    return reinterpret_cast<const PModifierNetworkInfoPacket_ModifierInstance*>(
        getCodes() + m_modifierCodeCount);
}

const PModifierNetworkInfoPacket_Buffer* PModifierNetworkInfoPacket::getBuffers() const
{
    return reinterpret_cast<const PModifierNetworkInfoPacket_Buffer*>(getInstances() +
                                                                      m_modifierInstanceCount);
}

uint64_t PModifierNetworkInfoPacket::getByteSize() const
{
    // Each code and instance record counts as 32 bytes and each buffer record as 2, summed in 64
    // bits so large counts cannot wrap. Example: 2 codes, 3 instances, 4 inputs and 2 outputs give
    // the header size plus 160 plus 12 bytes.
    return sizeof(PModifierNetworkInfoPacket) +
           32 * (uint64_t(m_modifierCodeCount) + m_modifierInstanceCount) +
           2 * (uint64_t(m_inputCount) + m_outputCount);
}

uint64_t PModifierNetworkInfoPacket::GetObjectSize(const PModifierNetworkInfoPacket* packet)
{
    // The packet's size includes its trailing records, so it is read from the header counts of the
    // given packet.
    return packet->getByteSize();
}

bool PModifierNetworkInfoPacket::validate(uint64_t bytes, const char** reason, bool fromFile) const
{
    // Checked first because every later read of codes, instances and buffer sizes falls inside
    // getByteSize; once this passes, no record read lies past bytes.
    if (getByteSize() > bytes)
    {
        *reason = "its records run past the packet";
        return false;
    }
    // Buffers are numbered inputs first, then outputs: with 4 inputs and 2 outputs, 0 to 3 are
    // inputs and 4 and 5 are outputs. Two 16-bit counts cannot overflow this 32-bit sum.
    const uint32_t buffers = uint32_t(m_inputCount) + m_outputCount;
    const PModifierNetworkInfoPacket_ModifierCode* codes = getCodes();
    for (uint32_t c = 0; c < m_modifierCodeCount; ++c)
    {
        const PModifierNetworkInfoPacket_ModifierCode& code = codes[c];
        if (code.m_modifier == nullptr)
        {
            *reason = "a modifier code names no modifier";
            return false;
        }
        // Only a loaded file gets the registry walk, and it comes before any read through
        // code.m_modifier below.
        if (fromFile && !IsRegisteredModifier(code.m_modifier))
        {
            *reason = "a modifier code names no registered modifier";
            return false;
        }
        // The kernel reads and writes exactly its modifier's streams.
        if (code.m_inputCount != code.m_modifier->m_inputs.getCount() ||
            code.m_outputCount != code.m_modifier->m_outputs.getCount() ||
            code.m_inputCount > kMaximumKernelStreams ||
            code.m_outputCount > kMaximumKernelStreams ||
            code.m_inputCount + code.m_outputCount > kMaximumWiredStreams)
        {
            *reason = "a modifier code's stream counts differ from its modifier's";
            return false;
        }
    }
    const PModifierNetworkInfoPacket_ModifierInstance* instances = getInstances();
    const PModifierNetworkInfoPacket_Buffer* elementSizes = getBuffers();
    for (uint32_t i = 0; i < m_modifierInstanceCount; ++i)
    {
        const PModifierNetworkInfoPacket_ModifierInstance& instance = instances[i];
        // A code index past the codes would read instance or buffer bytes as a code record.
        if (instance.m_codeIndex >= m_modifierCodeCount)
        {
            *reason = "a modifier instance names a code past the codes";
            return false;
        }
        const PModifierNetworkInfoPacket_ModifierCode& code = codes[instance.m_codeIndex];
        // The code check above bounds this by kMaximumWiredStreams, so k stays inside
        // m_inputOutputIndices.
        const uint32_t wired = code.m_inputCount + code.m_outputCount;
        for (uint32_t k = 0; k < wired; ++k)
        {
            const uint32_t buffer = instance.m_inputOutputIndices[k];
            const bool isOutput = k >= code.m_inputCount;
            // An output slot must name an output buffer, index m_inputCount or above, while an
            // input slot may name either kind.
            if (buffer >= buffers || (isOutput && buffer < m_inputCount))
            {
                *reason = "a modifier instance names a buffer out of range";
                return false;
            }
            const PModifierStreamFormat& format =
                isOutput ? code.m_modifier->m_outputs[k - code.m_inputCount]
                         : code.m_modifier->m_inputs[k];
            // A data type whose size comes back as 0 is not checked; any other size must equal the
            // packet's buffer record exactly.
            const uint32_t expected = GetSizeOfPTypeID(format.m_dataType);
            if (expected != 0 && elementSizes[buffer].m_elementSize != expected)
            {
                *reason = "a buffer's element size differs from its modifier's stream";
                return false;
            }
        }
    }
    // Whether an output is copied out is known only per draw: the bound
    // counts every buffer twice, as a run counts inputs and copied outputs.
    uint64_t cost = 0;
    for (uint32_t b = 0; b < buffers; ++b)
    {
        // Example: buffers of 12, 12 and 16 bytes cost 2 × 40 = 80 bytes per element.
        cost += 2 * uint64_t(elementSizes[b].m_elementSize);
    }
    // A packet with no instances runs nothing and passes whatever its cost; otherwise a zero cost
    // or one over kMaximumElementCost is refused.
    if (m_modifierInstanceCount != 0 && (cost == 0 || cost > kMaximumElementCost))
    {
        *reason = "the per-element cost leaves no batch of 8 elements";
        return false;
    }
    return true;
}

void PModifierNetworkInfoPacket::VisitChildren(PModifierNetworkInfoPacket* packet,
                                               PIChildClassVisitor* visitor)
{
    // The records own nothing: the delete visitor is declined, so destroying
    // a packet never walks counts that a hostile file set.
    if (dynamic_cast<PInternal::PDeleteChildrenVisitor*>(visitor) != nullptr)
    {
        return;
    }
    // The const_casts only strip the accessors' const so the visitor can be handed the records of
    // the packet it was given.
    auto* codes = const_cast<PModifierNetworkInfoPacket_ModifierCode*>(packet->getCodes());
    auto* instances =
        const_cast<PModifierNetworkInfoPacket_ModifierInstance*>(packet->getInstances());
    auto* buffers = const_cast<PModifierNetworkInfoPacket_Buffer*>(packet->getBuffers());
    // Empty arrays are not visited, so the visitor never gets a zero count.
    if (packet->m_modifierCodeCount != 0)
    {
        visitor->visit(codes, packet->m_modifierCodeCount,
                       PModifierNetworkInfoPacket_ModifierCode::GetClassDescriptor(), 0);
    }
    if (packet->m_modifierInstanceCount != 0)
    {
        visitor->visit(instances, packet->m_modifierInstanceCount,
                       PModifierNetworkInfoPacket_ModifierInstance::GetClassDescriptor(), 0);
    }
    const uint32_t bufferCount = uint32_t(packet->m_inputCount) + packet->m_outputCount;
    // Buffer records are counted from both 16-bit counts, as in getByteSize.
    if (bufferCount != 0)
    {
        visitor->visit(buffers, bufferCount,
                       PModifierNetworkInfoPacket_Buffer::GetClassDescriptor(), 0);
    }
}

PResult PModifierNetworkInfoPacket::FixInstancesAfterLoading(PInstanceList* list)
{
    // Each object's usable bytes are its slot plus the list's extra bytes, the bound that validate
    // measures the trailing records against.
    const uint64_t bytes = list->getSlotBytes() + list->m_extraBytes;
    for (uint32_t i = 0; i < list->m_count; ++i)
    {
        const PBase* object = list->getObject(i);
        if (object == nullptr)
        {
            // Empty slots hold no packet and are passed over.
            continue;
        }
        const char* reason = "";
        // fromFile is true here, so every code's modifier is found among the registered modifiers
        // before any of its fields is read.
        if (!static_cast<const PModifierNetworkInfoPacket*>(object)->validate(bytes, &reason, true))
        {
            PLINTH_REPORT_ERROR(
                kUnit,
                "Plinth::PDynamicGeometry::PModifierNetworkInfoPacket::FixInstancesAfterLoading",
                "Modifier network info packet refused: %s", reason);
            // The first packet that fails ends the check, and the remaining packets of the list
            // are not examined.
            return PE_CORRUPT_DATA;
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PModifierNetworkInfoPacket::GetClassDescriptor()
{
    // The packet uses the header descriptor kind, unlike its concrete record classes, and
    // GetObjectSize gives its full size with the trailing records.
    return PRegisterClass<PModifierNetworkInfoPacket, PClassDescriptorHeader, PBase>(
        "PModifierNetworkInfoPacket", 16);
}

void PModifierNetworkInfoPacket::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint32_t, m_size);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint32_t, m_modifierCodeCount);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint32_t, m_modifierInstanceCount);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint16_t, m_inputCount);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint16_t, m_outputCount);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, int32_t, m_streamingStrategy);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint32_t, m_totalPersistentStateSize);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint32_t, m_totalStateBlockSize);
    PLINTH_MEMBER(PModifierNetworkInfoPacket, uint32_t, m_spuModifierCodeSize);
    descriptor->addToNamespace();
}

// PModifierNetwork

const PModifierNetworkBuffer* PModifierNetwork::getInputStreamDetails(uint32_t id) const
{
    // An id out of range is reported and yields null; callers must handle null, as the morph
    // weight set-up does by giving that input a weight of 0.
    if (id >= m_inputs.getCount())
    {
        PLINTH_REPORT_ERROR(kUnit,
                            "Plinth::PDynamicGeometry::PModifierNetwork::getInputStreamDetails",
                            "Input stream ID was out of range");
        return nullptr;
    }
    return &m_inputs[id];
}

bool PModifierNetwork::validate(const char** reason) const
{
    const uint32_t count = m_modifiers.getCount();
    if (m_infoPacket == nullptr)
    {
        *reason = "the network has modifiers but no info packet";
        // Without a packet the network passes only if it has no modifiers; reason is set either
        // way but is read only when false is returned.
        return count == 0;
    }
    const PModifierNetworkInfoPacket& packet = *m_infoPacket;
    // Instances pair with modifiers by position, so their counts must match, and the packet's
    // output buffer count must equal the network's outputs.
    if (packet.m_modifierInstanceCount != count || packet.m_outputCount != m_outputs.getCount())
    {
        *reason = "the info packet's instance or output count differs from the network's";
        return false;
    }
    const PModifierNetworkInfoPacket_ModifierCode* codes = packet.getCodes();
    const PModifierNetworkInfoPacket_ModifierInstance* instances = packet.getInstances();
    for (uint32_t i = 0; i < count; ++i)
    {
        const PModifierAndInputs& entry = m_modifiers[i];
        // The set-up of entry i fills the area that the kernel of instance i
        // reads: both must be the same modifier's.
        if (entry.m_modifier == nullptr || instances[i].m_codeIndex >= packet.m_modifierCodeCount ||
            codes[instances[i].m_codeIndex].m_modifier != entry.m_modifier)
        {
            *reason = "a modifier of the network differs from its info packet's";
            return false;
        }
    }
    return true;
}

PResult PModifierNetwork::FixInstancesAfterLoading(PInstanceList* list)
{
    for (uint32_t i = 0; i < list->m_count; ++i)
    {
        const PBase* object = list->getObject(i);
        if (object == nullptr)
        {
            continue;
        }
        const PModifierNetwork& network = *static_cast<const PModifierNetwork*>(object);
        const char* reason = "";
        bool sound = true;
        // The packet's own hook may run after this one: check it here too,
        // against its list when it is this cluster's.
        if (network.m_infoPacket != nullptr)
        {
            // The packet's real span comes from its own instance list in this cluster; when there
            // is none, its computed size is used, so the size test passes and only the record
            // checks remain.
            const PInstanceList* packetList =
                list->m_cluster->findInstanceList(network.m_infoPacket);
            const uint64_t bytes = packetList != nullptr
                                       ? packetList->getSlotBytes() + packetList->m_extraBytes
                                       : network.m_infoPacket->getByteSize();
            sound = network.m_infoPacket->validate(bytes, &reason);
        }
        // Because of the short-circuit, a failed packet skips the network check and the reported
        // reason stays the packet's.
        if (!sound || !network.validate(&reason))
        {
            PLINTH_REPORT_ERROR(
                kUnit, "Plinth::PDynamicGeometry::PModifierNetwork::FixInstancesAfterLoading",
                "Modifier network refused: %s", reason);
            return PE_CORRUPT_DATA;
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PModifierNetwork::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetwork, PClassDescriptorConcreteFixedAfterLoading, PBase>(
        "PModifierNetwork", 4);
}

void PModifierNetwork::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_ARRAY_MEMBER(PModifierNetwork, PModifierAndInputs, 4, m_modifiers,
                        "PArray<PModifierAndInputs>");
    PLINTH_MEMBER(PModifierNetwork, uint32_t, m_totalInputCount);
    PLINTH_ARRAY_MEMBER(PModifierNetwork, PModifierNetworkBuffer, 4, m_inputs,
                        "PArray<PModifierNetworkBuffer>");
    PLINTH_ARRAY_MEMBER(PModifierNetwork, PModifierNetworkBuffer, 4, m_outputs,
                        "PArray<PModifierNetworkBuffer>");
    PLINTH_MEMBER(PModifierNetwork, uint32_t, m_totalOutputElementSize);
    PLINTH_MEMBER(PModifierNetwork, int32_t, m_streamingStrategy);
    PLINTH_POINTER_MEMBER(PModifierNetwork, PModifierNetworkInfoPacket, m_infoPacket);
    PLINTH_MEMBER(PModifierNetwork, uint32_t, m_totalPersistentStateSize);
    PLINTH_MEMBER(PModifierNetwork, uint32_t, m_totalStateBlockSize);
    PLINTH_MEMBER(PModifierNetwork, bool, m_isCompiled);
    PLINTH_ARRAY_MEMBER(PModifierNetwork, int32_t, 4, m_inputElementCountSources, "PArray<PInt32>");
    descriptor->addToNamespace();
}

void DeclareModifierNetworkClasses()
{
    using ClassGetter = PClassDescriptor* (*)();
    // Each getter returns its class's descriptor through PRegisterClass, and declare is then
    // called on each in table order.
    static constexpr ClassGetter kClasses[] = {
        &PRenderStreamInput::GetClassDescriptor,
        &PModifierNetworkBuffer::GetClassDescriptor,
        &PModifierAndInputs::GetClassDescriptor,
        &PModifierNetworkInfoPacket_ModifierCode::GetClassDescriptor,
        &PModifierNetworkInfoPacket_ModifierInstance::GetClassDescriptor,
        &PModifierNetworkInfoPacket_Buffer::GetClassDescriptor,
        &PModifierNetworkInfoPacket::GetClassDescriptor,
        &PModifierNetwork::GetClassDescriptor,
        &PRenderStream::GetClassDescriptor,
    };
    for (ClassGetter getClass : kClasses)
    {
        getClass()->declare();
    }
}

}  // namespace Plinth::PDynamicGeometry
