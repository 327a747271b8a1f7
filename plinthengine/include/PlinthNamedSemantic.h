// Named semantics: open enumerations whose values are named objects of one
// kind (texture formats, render data types, pass types, trigger types, input
// names...). Each kind T has one global registry, PNamedSemantic<T>, in which
// its values are found by name, and a named-semantic descriptor: the PType
// through which asset files store and resolve references to the kind's values
// by name. Dynamic kinds also create values on demand for names not yet
// registered. Stands on the object model's types and free lists.
//
// A kind T derives from PNamedSemantic<T> (or PNamedSemanticDynamic<T>) and
// names itself with `static constexpr const char* kSemanticName`. Registration
// and look-up run on the main thread; the registries have no lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "ObjectModel/PlinthFreeList.h"
#include "ObjectModel/PlinthSimpleDoubleList.h"
#include "ObjectModel/PlinthType.h"
#include "PlinthArray.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "PlinthResult.h"

namespace Plinth
{

// Bytes of a name slot of a dynamic kind: names of up to 63 characters and
// their terminator. A longer name is refused, never cut.
constexpr uint32_t kNamedSemanticNameSlotSize = 64;
// Items per block of a dynamic kind's two free lists.
constexpr uint32_t kNamedSemanticItemsPerBlock = 256;

// A named value: its name and its link in the kind's registry. A kind with
// virtual operations keeps these after its virtual-table pointer.
class PNamedSemanticBase
{
public:
    explicit PNamedSemanticBase(const char* name) : m_name(name) {}
    PNamedSemanticBase(const PNamedSemanticBase&) = delete;
    PNamedSemanticBase& operator=(const PNamedSemanticBase&) = delete;

    const char* getName() const { return m_name; }

    const char* m_name;
    // The next older value of the registry; null for the oldest and for a
    // value that is not registered.
    PNamedSemanticBase* m_next = nullptr;
};

namespace PInternal
{

// The registry operations that every kind shares, on the head of its list.
// Registering reports under the kind's own function name: PE_INSUFFICIENT_DATA for no name,
// PE_ALREADY_EXISTS for a name already registered (exactly), else links the object first.
PResult RegisterNamedObject(PNamedSemanticBase*& head, PNamedSemanticBase* object,
                            const char* function);
// Unlinks the object (found by identity) and clears its link.
void UnregisterNamedObject(PNamedSemanticBase*& head, PNamedSemanticBase* object);
// The newest object of exactly that name; null for a null name.
PNamedSemanticBase* FindNamedObject(PNamedSemanticBase* head, const char* name);
// The newest object of that name, letter case ignored; null for a null name.
PNamedSemanticBase* FindNamedObjectIgnoringCase(PNamedSemanticBase* head, const char* name);
uint32_t CountNamedObjects(const PNamedSemanticBase* head);
// Whether a name fits a name slot; a name that does not is reported under the
// function for the kind.
bool CheckNameFitsSlot(const char* name, const char* kind, const char* function);
// Prints the performance warning of a kind's first value created on demand.
void PrintOnDemandWarning(const char* name);

}  // namespace PInternal

// The registry of kind T and the base of T's values. Values unregister
// themselves when they are destroyed.
template <class T>
class PNamedSemantic : public PNamedSemanticBase
{
public:
    explicit PNamedSemantic(const char* name) : PNamedSemanticBase(name) {}
    ~PNamedSemantic() { PInternal::UnregisterNamedObject(s_head, this); }

    // 0; PE_INSUFFICIENT_DATA ("Unnamed object") for an object without a name; PE_ALREADY_EXISTS
    // ("Duplicate object defined (%s)") when the name is registered already. A refused object stays
    // out of the registry.
    static PResult RegisterObject(T* object) { return RegisterBase(object); }
    // Nothing when the object is not registered.
    static void UnregisterObject(T* object) { PInternal::UnregisterNamedObject(s_head, object); }
    // Exact, case-sensitive look-up; null for a null name.
    static T* FindObject(const char* name)
    {
        return AsObject(PInternal::FindNamedObject(s_head, name));
    }

    // The registered values, newest first.
    static T* GetFirstObject() { return AsObject(s_head); }
    static T* GetNextObject(const T* object) { return AsObject(object->m_next); }
    static uint32_t GetObjectCount() { return PInternal::CountNamedObjects(s_head); }

    // "Plinth::PNamedSemantic<class X>::RegisterObject", the function that
    // registration reports name.
    static const char* GetRegisterFunctionName()
    {
        static const PReportName s_name =
            ArrayDetail::BuildFunctionName<T>("PNamedSemantic", "", 0, "RegisterObject");
        return s_name.c_str();
    }

protected:
    // Registration through the value's base part, usable while T is still
    // being constructed.
    static PResult RegisterBase(PNamedSemanticBase* object)
    {
        return PInternal::RegisterNamedObject(s_head, object, GetRegisterFunctionName());
    }
    static T* AsObject(PNamedSemanticBase* object) { return static_cast<T*>(object); }
    static PNamedSemanticBase* GetHead() { return s_head; }

private:
    // Constant-initialised, so static values may register before any code of
    // this file has run.
    static inline PNamedSemanticBase* s_head = nullptr;
};

// A kind whose values are also created on demand, for names not yet
// registered, from two free lists named after the kind: one of value objects
// and one of 64-byte name slots. T is constructible from (name, created on
// demand) and forwards both to this class.
template <class T>
class PNamedSemanticDynamic : public PNamedSemantic<T>
{
public:
    // Stores the name and the flag and registers the value; a value whose
    // registration is refused stays out of the registry.
    PNamedSemanticDynamic(const char* name, uint32_t createdOnDemand)
        : PNamedSemantic<T>(name), m_createdOnDemand(createdOnDemand)
    {
        PNamedSemantic<T>::RegisterBase(this);
    }

    // The value of that name, letter case ignored; otherwise a new value of
    // that name created from the free lists (and registered). Null for a null
    // name, a name of 64 characters or more (reported), or when memory runs
    // out.
    static T* FindOrCreateDynamic(const char* name);

    // Destroys every value created on demand, which leaves the registry, and
    // releases the blocks of both free lists. The values built otherwise stay.
    static void ReleaseDynamicObjects() { GetStorage().release(); }

    // The two free lists, built on first use; a kind's start-up may build them
    // early by asking for them.
    static PFreeList& GetObjectFreeList() { return GetStorage().m_objects; }
    static PFreeList& GetNameFreeList() { return GetStorage().m_names; }

    // 1 for a value created on demand (it lives in the free lists), 0 for
    // values built otherwise.
    uint32_t m_createdOnDemand;

private:
    struct PStorage
    {
        // Values created on demand leave the registry before their blocks go,
        // so the registry never holds a freed value.
        ~PStorage() { release(); }

        void release()
        {
            PNamedSemanticBase* object = PNamedSemantic<T>::GetHead();
            while (object != nullptr)
            {
                PNamedSemanticBase* next = object->m_next;
                T* value = static_cast<T*>(object);
                if (value->m_createdOnDemand != 0)
                {
                    value->~T();
                }
                object = next;
            }
            m_objects.clear();
            m_names.clear();
        }

        PFreeList m_objects{sizeof(T), kNamedSemanticItemsPerBlock, alignof(T), T::kSemanticName};
        PFreeList m_names{kNamedSemanticNameSlotSize, kNamedSemanticItemsPerBlock, 1,
                          T::kSemanticName};
    };

    static PStorage& GetStorage()
    {
        static PStorage s_storage;
        return s_storage;
    }

    static inline bool s_warned = false;
};

template <class T>
T* PNamedSemanticDynamic<T>::FindOrCreateDynamic(const char* name)
{
    using Registry = PNamedSemantic<T>;
    if (name == nullptr)
    {
        return nullptr;
    }
    if (PNamedSemanticBase* found =
            PInternal::FindNamedObjectIgnoringCase(Registry::GetHead(), name))
    {
        return Registry::AsObject(found);
    }
    static const PReportName s_function =
        ArrayDetail::BuildFunctionName<T>("PNamedSemanticDynamic", "", 0, "FindOrCreateDynamic");
    if (!PInternal::CheckNameFitsSlot(name, T::kSemanticName, s_function.c_str()))
    {
        return nullptr;
    }
    if (!s_warned)
    {
        s_warned = true;
        PInternal::PrintOnDemandWarning(name);
    }
    PStorage& storage = GetStorage();
    void* slot = storage.m_objects.allocate();
    if (slot == nullptr)
    {
        return nullptr;
    }
    char* nameSlot = static_cast<char*>(storage.m_names.allocate());
    if (nameSlot == nullptr)
    {
        storage.m_objects.free(slot);
        return nullptr;
    }
    std::memcpy(nameSlot, name, std::strlen(name) + 1);
    // A kind whose constructor does not take (name, created on demand) builds
    // its values created on demand itself.
    T* value = nullptr;
    if constexpr (requires { T::ConstructOnDemand(slot, nameSlot); })
    {
        value = T::ConstructOnDemand(slot, nameSlot);
    }
    else
    {
        value = new (slot) T(nameSlot, 1);
    }
    if (Registry::GetHead() != static_cast<PNamedSemanticBase*>(value))
    {
        value->~T();
        storage.m_names.free(nameSlot);
        storage.m_objects.free(slot);
        return nullptr;
    }
    return value;
}

// The type object of references to the values of one kind. Values are handed
// in and out by their object addresses (a T* as the fields that point to them
// hold it).
class PNamedSemanticDescriptor : public PType,
                                 public PSimpleDoubleListElement<PNamedSemanticDescriptor>
{
public:
    // Links itself at the front of the global descriptor list.
    PNamedSemanticDescriptor(const char* name, uint32_t size, uint32_t alignment);
    // Leaves the descriptor list.
    ~PNamedSemanticDescriptor() override;

    PNamedSemanticDescriptor* asNamedSemanticDescriptor() override { return this; }

    // The value's name; null for a null value.
    virtual const char* getName(const void* object) const = 0;
    // The value of that name or null; dynamic kinds find or create it.
    virtual void* find(const char* name) const = 0;
    // Sizes the array to the number of registered values and fills it newest
    // first. PE_OUT_OF_MEMORY (reported) when the array cannot be sized.
    virtual PResult listObjects(PArray<void*>& objects) const = 0;

    // Every descriptor, newest first.
    static PSimpleDoubleList<PNamedSemanticDescriptor>& GetDescriptorList();
};

// The descriptor of kind T with exact look-up.
template <class T>
class PNamedSemanticDescriptorForType : public PNamedSemanticDescriptor
{
public:
    // The function-static descriptor of T, built on first use.
    static PNamedSemanticDescriptorForType* getInstance()
    {
        static PNamedSemanticDescriptorForType s_descriptor;
        return &s_descriptor;
    }

    const char* getName(const void* object) const override
    {
        return object != nullptr ? static_cast<const T*>(object)->getName() : nullptr;
    }
    void* find(const char* name) const override { return PNamedSemantic<T>::FindObject(name); }
    PResult listObjects(PArray<void*>& objects) const override
    {
        const PResult result = objects.resize(PNamedSemantic<T>::GetObjectCount());
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        uint32_t index = 0;
        for (T* object = PNamedSemantic<T>::GetFirstObject(); object != nullptr;
             object = PNamedSemantic<T>::GetNextObject(object))
        {
            objects[index++] = object;
        }
        return PE_NO_ERROR;
    }

protected:
    PNamedSemanticDescriptorForType()
        : PNamedSemanticDescriptor(T::kSemanticName, sizeof(T), alignof(T))
    {
        m_writeNameCallback = WriteName;
        m_resolveNameCallback = ResolveName;
    }

private:
    // The stored object is a T value, handed in where the callback type has a
    // type object.
    static PResult WriteName(const PType* object, const char** name, uint32_t* byteCount)
    {
        const T* value = reinterpret_cast<const T*>(object);
        *name = value != nullptr ? value->getName() : nullptr;
        *byteCount = *name != nullptr ? uint32_t(std::strlen(*name)) + 1 : 0;
        return PE_NO_ERROR;
    }
    static PResult ResolveName(void** object, const char* name, uint32_t, void*)
    {
        *object = PNamedSemantic<T>::FindObject(name);
        return *object != nullptr ? PE_NO_ERROR : PE_NOT_FOUND;
    }
};

// The descriptor of a dynamic kind T: look-up finds or creates.
template <class T>
class PNamedSemanticDescriptorForDynamicType final : public PNamedSemanticDescriptorForType<T>
{
public:
    static PNamedSemanticDescriptorForDynamicType* getInstance()
    {
        static PNamedSemanticDescriptorForDynamicType s_descriptor;
        return &s_descriptor;
    }

    void* find(const char* name) const override
    {
        return PNamedSemanticDynamic<T>::FindOrCreateDynamic(name);
    }

private:
    PNamedSemanticDescriptorForDynamicType() { this->m_resolveNameCallback = ResolveName; }

    static PResult ResolveName(void** object, const char* name, uint32_t, void*)
    {
        *object = PNamedSemanticDynamic<T>::FindOrCreateDynamic(name);
        return *object != nullptr ? PE_NO_ERROR : PE_NOT_FOUND;
    }
};

}  // namespace Plinth
