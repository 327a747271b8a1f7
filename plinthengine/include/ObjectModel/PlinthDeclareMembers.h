// What a described class's registration uses beside the descriptor families:
// the data member declarations of its DeclareMembers.
#pragma once

#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"

// Each macro declares one data member of Class, named as the field, on the
// local `descriptor` as a function-local static: built once, in declaration
// order, and destroyed at exit after its descriptor's users.

// A value of Type held in the object.
#define PLINTH_MEMBER(Class, Type, member)                                    \
    static PClassDataMember s_##member(descriptor, PGetType<Type>(), #member, \
                                       PLINTH_OFFSET_OF(Class, member), 0)

// A pointer to a Type.
#define PLINTH_POINTER_MEMBER(Class, Type, member)                            \
    static PClassDataMember s_##member(descriptor, PGetType<Type>(), #member, \
                                       PLINTH_OFFSET_OF(Class, member), PMEMBER_FLAG_POINTER)

// A PArray<Element, alignment>; arrayName names the array's descriptor when it
// has no name yet ("PArray<PShader>").
#define PLINTH_ARRAY_MEMBER(Class, Element, alignment, member, arrayName) \
    static PClassDataMemberPlinthArray<Element, alignment> s_##member(    \
        descriptor, #member, PLINTH_OFFSET_OF(Class, member), 0, arrayName)

// count values of Type held in the object one after the other.
#define PLINTH_FIXED_MEMBER(Class, Type, member, count)                                     \
    static PClassDataMemberArrayFixedSize s_##member(descriptor, PGetType<Type>(), #member, \
                                                     PLINTH_OFFSET_OF(Class, member), 0, count)
