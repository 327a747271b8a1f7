// Descriptor families of header classes: classes whose objects vary in size,
// a fixed part followed by child values stored, allocated and loaded with it
// as one block. The class reports its children through a visit function that
// the descriptor keeps; destroying an object destroys its children first.
#pragma once

#include <cstdint>
#include <new>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "Serialization/PlinthChildClassVisitor.h"

namespace Plinth
{

namespace PInternal
{

// Runs the destroy-in-place of each child of a class, once per element; runs
// of plain data and runs marked to be skipped are left alone.
class PDeleteChildrenVisitor final : public PIChildClassVisitor
{
public:
    void visit(void* firstChild, uint32_t count, PType* childType, uint32_t flags) override;
};

}  // namespace PInternal

// A header class's walk of its children: object is the object's start.
using PVisitChildrenFunction = void (*)(void* object, PIChildClassVisitor* visitor);

// The header family without default constructor: T supplies
// static void VisitChildren(T* object, PIChildClassVisitor* visitor).
template <class T>
class PClassDescriptorHeaderWithoutDefaultConstructor : public PClassDescriptorAbstract<T>
{
public:
    template <class... Arguments>
    explicit PClassDescriptorHeaderWithoutDefaultConstructor(Arguments... arguments)
        : PClassDescriptorAbstract<T>(arguments...), m_visitFunction(&VisitObject)
    {
        this->m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_ABSTRACT);
        this->m_descriptorFlags |= PCLASS_FLAG_HEADER | PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR;
    }

    void getValueFromScriptContext(lua_State*, void*) const override {}
    // T may build an object from fixed arguments:
    // static bool ConstructDefault(void* block).
    bool construct(void* block) override
    {
        if constexpr (requires { T::ConstructDefault(block); })
        {
            return T::ConstructDefault(block);
        }
        else
        {
            return false;
        }
    }
    // The children first: they lie in the object's own block.
    bool destruct(PBase* base) override
    {
        T* object = PFromBase<T>(base);
        PInternal::PDeleteChildrenVisitor deleter;
        visitChildren(object, &deleter);
        object->~T();
        return true;
    }
    bool destructFixedPart(PBase* base) override
    {
        PFromBase<T>(base)->~T();
        return true;
    }
    void visitChildren(void* object, PIChildClassVisitor* visitor) override
    {
        if (m_visitFunction != nullptr && object != nullptr)
        {
            m_visitFunction(object, visitor);
        }
    }

    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override
    {
        if constexpr (requires { T::FixInstancesAfterLoading(instanceList); })
        {
            return T::FixInstancesAfterLoading(instanceList);
        }
        else
        {
            return PE_NO_ERROR;
        }
    }
    // T may say how large one of its objects is:
    // static uint64_t GetObjectSize(const T* object).
    uint64_t getObjectSize(PBase* base) override
    {
        if constexpr (requires(const T* object) { T::GetObjectSize(object); })
        {
            return T::GetObjectSize(PFromBase<T>(base));
        }
        else
        {
            return this->m_size;
        }
    }

    // T may lay its children out anew for objects of other layouts:
    // static PResult RelayoutChildren(T* object, PIChildRelayout* relayout).
    bool canRelayoutChildren() const override
    {
        return requires(T * object, PIChildRelayout * relayout)
        {
            T::RelayoutChildren(object, relayout);
        };
    }
    PResult relayoutChildren(void* object, PIChildRelayout* relayout) override
    {
        if constexpr (requires(T * t, PIChildRelayout * r) { T::RelayoutChildren(t, r); })
        {
            if (object == nullptr || relayout == nullptr)
            {
                return PE_NULL_POINTER;
            }
            return T::RelayoutChildren(static_cast<T*>(object), relayout);
        }
        else
        {
            return PE_UNSUPPORTED;
        }
    }

    PVisitChildrenFunction m_visitFunction;

private:
    static void VisitObject(void* object, PIChildClassVisitor* visitor)
    {
        T::VisitChildren(static_cast<T*>(object), visitor);
    }
};

// The header family of classes with a default constructor.
template <class T>
class PClassDescriptorHeader : public PClassDescriptorHeaderWithoutDefaultConstructor<T>
{
public:
    template <class... Arguments>
    explicit PClassDescriptorHeader(Arguments... arguments)
        : PClassDescriptorHeaderWithoutDefaultConstructor<T>(arguments...)
    {
        this->m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR);
    }

    bool construct(void* block) override
    {
        new (block) T();
        return true;
    }
};

}  // namespace Plinth
