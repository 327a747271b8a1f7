// The three per-class buffers (default object image, validation mask, write
// mask), applying defaults to loaded objects and building objects from them.
#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthError.h"
#include "PlinthPrint.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "ObjectModel\\PlinthClassDescriptor";

// The block of a nested value of class valueClass whose object starts at
// field (for static classes the object starts its block).
uint8_t* GetValueBlock(void* field, const PClassDescriptor* valueClass)
{
    return static_cast<uint8_t*>(field) + valueClass->m_offsetToBase -
           valueClass->m_offsetToBaseInAllocatedBlock;
}

// Copies size bytes to destination when they lie inside [buffer, buffer +
// bufferSize); member ranges are checked when members are added, so this only
// guards against classes whose layout was never checked.
void CopyInside(uint8_t* buffer, uint32_t bufferSize, const uint8_t* destination,
                const void* source, uint32_t size)
{
    if (destination >= buffer && destination + size <= buffer + bufferSize && source != nullptr)
    {
        std::memcpy(buffer + (destination - buffer), source, size);
    }
}

// Calls visit(member, valueClass, element) for each element of every own data
// member of descriptor that keeps a class value inside the object whose base
// pointer is base (not through a pointer).
template <class Visit>
void ForEachClassValue(const PClassDescriptor* descriptor, const PBase* base, Visit visit)
{
    for (auto* e = descriptor->m_dataMembers.first(); e != descriptor->m_dataMembers.end();
         e = e->next())
    {
        const auto* member = static_cast<const PClassDataMember*>(e->get());
        PClassDescriptor* valueClass = member->getValueClass();
        if (valueClass == nullptr || member->isHeldThroughPointer())
        {
            continue;
        }
        uint8_t* field = static_cast<uint8_t*>(const_cast<void*>(member->getFieldAddress(base)));
        for (uint32_t i = 0; i < member->getElementCountInObject(); ++i)
        {
            visit(*member, valueClass, field + size_t(i) * valueClass->m_size);
        }
    }
}

// Whether the object of class descriptor at base holds heap storage that its
// destructor frees. Engine objects keep their reflected heap storage in engine
// containers (arrays, shared arrays, strings), whose array members can tell
// owned storage from borrowed; nested class values are searched member by
// member. A raw pointer member cannot be told apart from a pointer to shared
// data, so a class whose default constructor allocates through one must be
// registered without default constructor.
bool OwnsHeapMemory(PClassDescriptor* descriptor, const PBase* base)
{
    for (const PClassDescriptor* d = descriptor; d != nullptr; d = d->m_parent)
    {
        for (auto* e = d->m_dataMembers.first(); e != d->m_dataMembers.end(); e = e->next())
        {
            const auto* member = static_cast<const PClassDataMember*>(e->get());
            const PClassDataMemberArray* array = member->asArray();
            if (!member->isPointer() && array != nullptr && array->ownsStorage(base))
            {
                return true;
            }
        }
        bool owns = false;
        ForEachClassValue(
            d, base,
            [&owns](const PClassDataMember& member, PClassDescriptor* valueClass, uint8_t* element)
            {
                // Containers answered for themselves above.
                const uint32_t kind = member.getArrayKind();
                if (owns || (kind != PARRAY_KIND_NONE && kind != PARRAY_KIND_FIXED_SIZE))
                {
                    return;
                }
                valueClass->getDefaultBuffer();
                owns = OwnsHeapMemory(
                    valueClass, reinterpret_cast<PBase*>(element + valueClass->m_offsetToBase));
            });
        if (owns)
        {
            return true;
        }
    }
    return false;
}

void ComputeChainOffsets(PClassDescriptor* descriptor)
{
    if (descriptor->m_parent != nullptr)
    {
        ComputeChainOffsets(descriptor->m_parent);
    }
    descriptor->computeBaseOffsets();
}

}  // namespace

const uint8_t* PClassDescriptor::getDefaultBuffer()
{
    declare();
    buildBuffers();
    return m_defaultBuffer;
}

const uint8_t* PClassDescriptor::getValidationBuffer()
{
    declare();
    buildBuffers();
    return m_validationBuffer;
}

const uint8_t* PClassDescriptor::getWriteMaskBuffer()
{
    declare();
    buildBuffers();
    return m_writeMaskBuffer;
}

const void* PClassDescriptor::getDefaultObject()
{
    if (m_defaultObject != nullptr)
    {
        return m_defaultObject;
    }
    const uint8_t* buffer = getDefaultBuffer();
    return buffer != nullptr ? buffer + m_offsetToBaseInAllocatedBlock : nullptr;
}

void PClassDescriptor::buildBuffers()
{
    if ((m_descriptorFlags & PCLASS_FLAG_BUFFERS_BUILT) != 0 || m_defaultBuffer == nullptr ||
        m_validationBuffer == nullptr || m_writeMaskBuffer == nullptr)
    {
        return;
    }
    // Offsets follow from the parent chain alone; computing them here keeps
    // buffers built before the namespace is initialised in the right place.
    ComputeChainOffsets(this);
    const bool refused = !buildDefaultBuffer();
    buildMaskBuffers();
    m_descriptorFlags |= PCLASS_FLAG_BUFFERS_BUILT;
    if (refused)
    {
        // Without a default buffer objects are built by the constructor and
        // loaded objects are refused their defaults.
        m_defaultBuffer = nullptr;
    }
}

bool PClassDescriptor::buildDefaultBuffer()
{
    const int32_t position = m_offsetToBaseInAllocatedBlock;
    if (isDynamic())
    {
        fillFromParentAndMembers();
        return true;
    }
    std::memset(m_validationBuffer, 0xA5, m_size);
    std::memset(m_defaultBuffer, 0xA5, m_size);
    if (isAbstract())
    {
        return true;
    }
    if (construct(m_validationBuffer))
    {
        // The validation buffer serves as scratch for the default object.
        PBase* scratch = reinterpret_cast<PBase*>(m_validationBuffer + position);
        if (OwnsHeapMemory(this, scratch))
        {
            // A copied image would hand every object built from it the
            // scratch object's storage, freed with the scratch object.
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PClassDescriptor::buildDefaultBuffer",
                                "Class '%s' is not given a default buffer since its default "
                                "object owns heap memory; register it without default "
                                "constructor",
                                getPrintableName());
            destructFixedPart(scratch);
            std::memset(m_validationBuffer, 0xA5, m_size);
            std::memset(m_defaultBuffer, 0xA5, m_size);
            return false;
        }
        if ((m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR) == 0)
        {
            construct(m_defaultBuffer);
            if (std::memcmp(m_defaultBuffer, m_validationBuffer, m_size) != 0)
            {
                Print(PRINT_WARNING,
                      "Class '%s' has a position dependant constructor and should be marked as "
                      "having no default constructor to avoid usage of the default buffer\n",
                      getPrintableName());
            }
            destructFixedPart(reinterpret_cast<PBase*>(m_defaultBuffer + position));
        }
        std::memcpy(m_defaultBuffer, m_validationBuffer, m_size);
        destructFixedPart(scratch);
    }
    else
    {
        fillFromParentAndMembers();
    }
    PBase* base = reinterpret_cast<PBase*>(m_defaultBuffer + position);
    for (auto* e = m_dataMembers.first(); e != m_dataMembers.end(); e = e->next())
    {
        const auto* member = static_cast<const PClassDataMember*>(e->get());
        PClassDescriptor* valueClass = member->getValueClass();
        if (valueClass == nullptr || ((member->m_flags & PMEMBER_FLAG_IN_PLACE) == 0 &&
                                      member->getArrayKind() != PARRAY_KIND_PLINTH_SHARRAY))
        {
            continue;
        }
        CopyInside(m_defaultBuffer, m_size,
                   GetValueBlock(member->getFieldAddress(base), valueClass),
                   valueClass->getDefaultBuffer(), valueClass->m_size);
    }
    return true;
}

void PClassDescriptor::fillFromParentAndMembers()
{
    const int32_t position = m_offsetToBaseInAllocatedBlock;
    if (m_parent != nullptr)
    {
        CopyInside(m_defaultBuffer, m_size,
                   m_defaultBuffer + position - m_parent->m_offsetToBaseInAllocatedBlock,
                   m_parent->getDefaultBuffer(), m_parent->m_size);
    }
    ForEachClassValue(
        this, reinterpret_cast<PBase*>(m_defaultBuffer + position),
        [this](const PClassDataMember&, PClassDescriptor* valueClass, uint8_t* element)
        {
            CopyInside(m_defaultBuffer, m_size, GetValueBlock(element, valueClass),
                       valueClass->getDefaultBuffer(), valueClass->m_size);
        });
}

bool PClassDescriptor::buildMaskBuffers()
{
    if (m_validationBuffer == nullptr || m_writeMaskBuffer == nullptr)
    {
        return true;
    }
    const int32_t position = m_offsetToBaseInAllocatedBlock;
    m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_DEFAULTS_CHANGE_NOTHING);
    std::memset(m_validationBuffer, 0xFF, m_size);
    std::memset(m_writeMaskBuffer, 0, m_size);
    if (m_parent != nullptr)
    {
        uint8_t* at = m_validationBuffer + position - m_parent->m_offsetToBaseInAllocatedBlock;
        CopyInside(m_validationBuffer, m_size, at, m_parent->getValidationBuffer(),
                   m_parent->m_size);
        at = m_writeMaskBuffer + position - m_parent->m_offsetToBaseInAllocatedBlock;
        CopyInside(m_writeMaskBuffer, m_size, at, m_parent->m_writeMaskBuffer, m_parent->m_size);
    }
    for (auto* e = m_dataMembers.first(); e != m_dataMembers.end(); e = e->next())
    {
        const auto* member = static_cast<const PClassDataMember*>(e->get());
        const uint32_t size = member->getByteSize();
        const uint32_t count = member->getElementCountInObject();
        const int64_t start = int64_t(member->m_offset) - m_offsetToBase + position;
        const int64_t length = int64_t(size) * count;
        if (start < 0 || start + length > int64_t(m_size))
        {
            continue;
        }
        uint8_t* validation = m_validationBuffer + start;
        uint8_t* mask = m_writeMaskBuffer + start;
        if (std::memchr(validation, 0, size_t(length)) != nullptr)
        {
            Print(PRINT_WARNING, "Data Member %s on class %s overlaps existing data members\n",
                  member->getPrintableName(), getPrintableName());
            return false;
        }
        PClassDescriptor* valueClass = member->getValueClass();
        if (member->isHeldThroughPointer())
        {
            std::memset(validation, 0, size_t(length));
        }
        else if (valueClass == nullptr)
        {
            std::memset(validation, 0, size_t(length));
            const PAnnotation* annotation = member->findAnnotation(GetWriteMaskAnnotationKind());
            if (annotation != nullptr)
            {
                const uint32_t valueSize = annotation->m_valueType->m_size;
                std::memcpy(mask, annotation->getValue(), valueSize < size ? valueSize : size);
            }
            else
            {
                std::memset(mask, 0xFF, size_t(length));
            }
        }
        else
        {
            const uint8_t* classValidation = valueClass->getValidationBuffer();
            const uint8_t* classMask = valueClass->getWriteMaskBuffer();
            for (uint32_t i = 0; i < count; ++i)
            {
                uint8_t* elementValidation = validation + size_t(i) * size;
                uint8_t* elementMask = mask + size_t(i) * size;
                if (classValidation != nullptr)
                {
                    std::memcpy(elementValidation, classValidation, size);
                }
                else
                {
                    std::memset(elementValidation, 0, size);
                }
                if (classMask != nullptr)
                {
                    std::memcpy(elementMask, classMask, size);
                }
                else
                {
                    std::memset(elementMask, 0xFF, size);
                }
            }
        }
    }
    bool allZero = true;
    for (uint32_t i = 0; i < m_size && allZero; ++i)
    {
        allZero = m_validationBuffer[i] == 0;
    }
    if (allZero)
    {
        m_descriptorFlags |= PCLASS_FLAG_DEFAULTS_CHANGE_NOTHING;
    }
    return true;
}

bool PClassDescriptor::applyDefaultValues(PBase* first, uint32_t count)
{
    if ((m_descriptorFlags & PCLASS_FLAG_DEFAULTS_CHANGE_NOTHING) != 0)
    {
        return true;
    }
    getDefaultBuffer();
    if (first == nullptr || count == 0 || m_defaultBuffer == nullptr ||
        m_validationBuffer == nullptr)
    {
        return false;
    }
    uint8_t* block = getBlockStart(first);
    for (uint32_t object = 0; object < count; ++object, block += m_size)
    {
        for (uint32_t i = 0; i < m_size; ++i)
        {
            const uint8_t validation = m_validationBuffer[i];
            block[i] = uint8_t((validation & m_defaultBuffer[i]) | (~validation & block[i]));
        }
    }
    return true;
}

PBase* PClassDescriptor::constructObject(PBase* base)
{
    getDefaultBuffer();
    uint8_t* block = getBlockStart(base);
    if (m_defaultBuffer != nullptr)
    {
        std::memcpy(block, m_defaultBuffer, m_size);
        return base;
    }
    if (!construct(block))
    {
        return nullptr;
    }
    for (const PClassDescriptor* d = this; d != nullptr; d = d->m_parent)
    {
        ForEachClassValue(
            d, base,
            [d](const PClassDataMember& member, PClassDescriptor* valueClass, uint8_t* element)
            {
                // A member class without defaults keeps its constructed value.
                const uint8_t* source = valueClass->getDefaultBuffer();
                if (member.getArrayKind() == PARRAY_KIND_DYNAMIC || source == nullptr)
                {
                    return;
                }
                if (!d->isDynamic())
                {
                    valueClass->destruct(
                        reinterpret_cast<PBase*>(element + valueClass->m_offsetToBase));
                }
                std::memcpy(GetValueBlock(element, valueClass), source, valueClass->m_size);
            });
    }
    return base;
}

}  // namespace Plinth
