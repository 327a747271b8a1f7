// Annotations: typed values attached to data members by kind. The one kind of
// the engine is "WriteMask": a scalar member annotated with it takes the
// value's bytes as its write mask instead of all ones.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthSimpleDoubleList.h"
#include "ObjectModel/PlinthType.h"

namespace Plinth
{

struct PAnnotationKind
{
    const char* m_name;
    uint32_t m_reserved;
};

// The "WriteMask" kind.
const PAnnotationKind* GetWriteMaskAnnotationKind();

class PAnnotation : public PSimpleDoubleListElement<PAnnotation>
{
public:
    PAnnotation(const PAnnotationKind* kind, PType* valueType)
        : m_kind(kind), m_valueType(valueType)
    {
    }
    virtual ~PAnnotation() = default;
    virtual const void* getValue() const = 0;

    const PAnnotationKind* m_kind;
    PType* m_valueType;
};

template <class T>
class PAnnotationWithValue final : public PAnnotation
{
public:
    PAnnotationWithValue(const PAnnotationKind* kind, T value)
        : PAnnotation(kind, PTypeDefault<T>::getInstance()), m_value(value)
    {
    }
    const void* getValue() const override { return &m_value; }

    T m_value;
};

class PAnnotatable
{
public:
    // Links the annotation at the front; false when it is already in a list.
    bool addAnnotation(PAnnotation* annotation);
    // The first annotation of the kind, or null.
    const PAnnotation* findAnnotation(const PAnnotationKind* kind) const;

    PSimpleDoubleList<PAnnotation> m_annotations;
};

}  // namespace Plinth
