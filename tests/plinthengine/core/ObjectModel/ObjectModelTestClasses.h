// Described classes that the object-model tests share.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthObjectModel.h"

namespace ObjectModelTest
{

// A polymorphic, unreflected first base: it puts the PBase part of Widget
// away from the object's start.
struct Interface
{
    virtual ~Interface() = default;
    virtual int id() const { return 1; }
    int m_interfaceData = 5;
};

struct Described : Plinth::PBase
{
    uint32_t m_parentValue = 11;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct Widget : Interface, Described
{
    int id() const override { return 2; }

    uint16_t m_small = 3;
    float m_floats[3] = {1.0f, 2.0f, 3.0f};
    Described* m_pointer = nullptr;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A class with a virtual table and one reflected 32-bit member.
struct Virtual : Plinth::PBase
{
    virtual ~Virtual() = default;
    virtual int answer() const { return 42; }
    uint32_t m_value = 7;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace ObjectModelTest
