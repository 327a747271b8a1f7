// The input vocabulary: named semantics for the keys, pad buttons, pad axes,
// mouse buttons and input-source kinds. Devices and the input mapper work with
// the numeric ids; asset files, scripts and the game name the values. Stands
// on the engine's named-semantic registries.
#pragma once

#include <cstdint>

#include "PlinthNamedSemantic.h"

namespace Plinth::PFramework
{

// An input name of kind T: a static value with a virtual destructor that
// takes it out of T's registry. Its name text is not owned.
template <class T>
class PInputSemantic : public PNamedSemantic<T>
{
public:
    explicit PInputSemantic(const char* name) : PNamedSemantic<T>(name) {}
    virtual ~PInputSemantic() = default;

    // The type object through which files and scripts refer to T's values by
    // name (built on first use); resolving an unknown name gives 19.
    static PNamedSemanticDescriptor* GetSemanticDescriptor()
    {
        return PNamedSemanticDescriptorForType<T>::getInstance();
    }
};

// An input name whose numeric id is read through a virtual getter.
template <class T>
class PInputValueSemantic : public PInputSemantic<T>
{
public:
    PInputValueSemantic(const char* name, int32_t id) : PInputSemantic<T>(name), m_id(id) {}

    virtual int32_t getValue() const { return m_id; }

    int32_t m_id;
};

// A key: "Empty" 0, named keys 27 to 122.
class PInputKeySemantic final : public PInputValueSemantic<PInputKeySemantic>
{
public:
    static constexpr const char* kSemanticName = "PInputKeySemantic";
    using PInputValueSemantic::PInputValueSemantic;
};

// A pad button: "Empty" 0, buttons 11 to 26, most of them under several names
// ("Button_X", "Button_Square" and "Button_0" are all 11).
class PInputJoypadButtonSemantic final : public PInputValueSemantic<PInputJoypadButtonSemantic>
{
public:
    static constexpr const char* kSemanticName = "PInputJoypadButtonSemantic";
    using PInputValueSemantic::PInputValueSemantic;
};

// A mouse button: "Empty" 0, buttons 11 to 13.
class PInputMouseButtonSemantic final : public PInputValueSemantic<PInputMouseButtonSemantic>
{
public:
    static constexpr const char* kSemanticName = "PInputMouseButtonSemantic";
    using PInputValueSemantic::PInputValueSemantic;
};

// A pad axis, ids 1 to 10; the id is read directly.
class PInputAxisSemantic final : public PInputSemantic<PInputAxisSemantic>
{
public:
    static constexpr const char* kSemanticName = "PInputAxisSemantic";
    PInputAxisSemantic(const char* name, int32_t id) : PInputSemantic(name), m_id(id) {}

    int32_t m_id;
};

// The kind of an input source; the object itself is the value, compared by
// identity.
class PInputTypeSemantic final : public PInputSemantic<PInputTypeSemantic>
{
public:
    static constexpr const char* kSemanticName = "PInputTypeSemantic";
    using PInputSemantic::PInputSemantic;
};

// Builds and registers every input name, each kind in its fixed order, on the
// first call; later calls do nothing. The values are function-local statics,
// so at exit they leave their registries in the reverse of that order. Call
// it on the main thread before anything looks an input name up.
void RegisterInputSemantics();

}  // namespace Plinth::PFramework
