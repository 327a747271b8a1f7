// Values and kit objects.
#include <Scaleform/GFx/Movie.h>
#include <Scaleform/GFx/Value.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Scaleform::GFx
{

// Text that belongs to the kit, shared by the values that hold it.
struct Value::StringNode
{
    // Counts the values sharing this text; the node is freed when it reaches 0.
    int refCount;
    // The text is stored in place past the count, in memory allocated longer than the struct.
    char text[1];

    static StringNode* Make(const char* text)
    {
        const std::size_t length = std::strlen(text);
        // The one-byte array already holds the terminator, so "abc" needs sizeof(StringNode) + 3
        // bytes.
        void* memory = std::malloc(sizeof(StringNode) + length);
        if (!memory)
        {
            // A failed allocation throws, as operator new would.
            throw std::bad_alloc();
        }
        StringNode* node = static_cast<StringNode*>(memory);
        node->refCount = 1;
        // Copies the terminator as well, length + 1 bytes.
        std::memcpy(node->text, text, length + 1);
        return node;
    }
    void AddRef() { ++refCount; }
    void Release()
    {
        if (--refCount == 0)
        {
            // Freed with std::free, which matches the std::malloc in Make.
            std::free(this);
        }
    }
};

namespace
{
// A prototype chain longer than this is taken as a loop and ends the look-up.
constexpr int kMaxPrototypeDepth = 256;
// The member name through which GetMember follows the prototype chain.
const char kPrototypeMember[] = "__proto__";
}  // namespace

// ---- Value

Value::Value(const char* text) : m_type(VT_String)
{
    // The text is borrowed, with no node; Stored copies it into a node before an object keeps it.
    // Null text is read as an empty string.
    m_string = {text ? text : "", nullptr};
}

Value::Value(ObjectInterface* object, ValueType type) : m_type(type)
{
    m_object = object;
    // Takes a reference on the object, which must not be null.
    object->AddRef();
}

Value Value::Null()
{
    Value value;
    value.m_type = VT_Null;
    return value;
}

Value::Value(const Value& other)
{
    CopyFrom(other);
}

Value::Value(Value&& other) noexcept : m_type(other.m_type)
{
    // The payload bytes move over unchanged, with no reference counts touched; marking the source
    // undefined keeps its destructor from releasing what this value now holds.
    std::memcpy(static_cast<void*>(&m_number), &other.m_number, sizeof(StringPayload));
    other.m_type = VT_Undefined;
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
    {
        // Copying first takes a reference before the old payload is dropped, so assigning a value
        // held inside the object being released still works.
        Value copy(other);
        *this = static_cast<Value&&>(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other)
    {
        // Taken first: dropping the old payload may release the object that
        // holds other.
        Value moved;
        moved.m_type = other.m_type;
        std::memcpy(static_cast<void*>(&moved.m_number), &other.m_number, sizeof(StringPayload));
        other.m_type = VT_Undefined;
        // The old payload goes only after other has been emptied.
        Drop();
        m_type = moved.m_type;
        std::memcpy(static_cast<void*>(&m_number), &moved.m_number, sizeof(StringPayload));
        // Reset so moved's destructor does not release the payload this value now holds.
        moved.m_type = VT_Undefined;
    }
    return *this;
}

Value::~Value()
{
    Drop();
}

void Value::CopyFrom(const Value& other)
{
    m_type = other.m_type;
    std::memcpy(static_cast<void*>(&m_number), &other.m_number, sizeof(StringPayload));
    // A node-backed string or an object gets a new reference; a borrowed string copies only its
    // pointer.
    if (m_type == VT_String && m_string.node)
    {
        m_string.node->AddRef();
    }
    else if (IsObject())
    {
        m_object->AddRef();
    }
}

void Value::Drop()
{
    const ValueType type = m_type;
    // The type becomes undefined before Release runs, so code reached from the release sees an
    // empty value and not one about to dangle.
    m_type = VT_Undefined;
    if (type == VT_String && m_string.node)
    {
        m_string.node->Release();
    }
    else if (type >= VT_Object)
    {
        m_object->Release();
    }
}

Value Value::Stored() const
{
    // Everything except a borrowed string is returned as a plain copy.
    if (m_type != VT_String || m_string.node)
    {
        return *this;
    }
    Value stored;
    stored.m_type = VT_String;
    // A borrowed string is copied into a new node, so the stored value does not depend on the
    // caller's buffer.
    stored.m_string.node = StringNode::Make(m_string.text);
    stored.m_string.text = stored.m_string.node->text;
    return stored;
}

void Value::SetUndefined()
{
    // Drop leaves the value undefined.
    Drop();
}

void Value::SetNull()
{
    Drop();
    m_type = VT_Null;
}

void Value::SetBoolean(bool flag)
{
    *this = Value(flag);
}

void Value::SetNumber(double number)
{
    *this = Value(number);
}

void Value::SetString(const char* text)
{
    *this = Value(text);
}

bool Value::GetMember(const char* name, Value* value) const
{
    // A non-object gives undefined and false; value must not be null.
    if (!IsObject())
    {
        value->SetUndefined();
        return false;
    }
    return m_object->GetMember(name, value);
}

bool Value::SetMember(const char* name, const Value& value) const
{
    return IsObject() && m_object->SetMember(name, value);
}

bool Value::Invoke(const char* name, Value* result, const Value* args, unsigned argCount) const
{
    if (!IsObject())
    {
        // result may be null when the caller does not want the return value.
        if (result)
        {
            result->SetUndefined();
        }
        return false;
    }
    return m_object->Invoke(name, result, args, argCount);
}

unsigned Value::GetArraySize() const
{
    return IsObject() ? m_object->GetArraySize() : 0;
}

bool Value::SetArraySize(unsigned size) const
{
    return IsObject() && m_object->SetArraySize(size);
}

bool Value::GetElement(unsigned index, Value* value) const
{
    if (!IsObject())
    {
        value->SetUndefined();
        return false;
    }
    return m_object->GetElement(index, value);
}

bool Value::SetElement(unsigned index, const Value& value) const
{
    return IsObject() && m_object->SetElement(index, value);
}

bool Value::PushBack(const Value& value) const
{
    return IsObject() && m_object->PushBack(value);
}

bool Value::SetUserData(ASUserData* data) const
{
    if (!IsObject())
    {
        return false;
    }
    m_object->SetUserData(data);
    return true;
}

ASUserData* Value::GetUserData() const
{
    return IsObject() ? m_object->GetUserData() : nullptr;
}

double Value::ToNumber() const
{
    switch (m_type)
    {
        case VT_Null:
            return 0.0;
        case VT_Boolean:
            return m_boolean ? 1.0 : 0.0;
        case VT_Number:
            return m_number;
        case VT_String:
        {
            const char* text = m_string.text;
            char* end = nullptr;
            // std::strtod skips leading whitespace; trailing whitespace is skipped below, and
            // anything else left over gives NaN. So "12 " gives 12, while "12px" and "abc" give
            // NaN.
            const double number = std::strtod(text, &end);
            while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r'))
            {
                ++end;
            }
            return (end == text || *end != '\0') ? std::nan("") : number;
        }
        // Undefined values and objects become NaN.
        default:
            return std::nan("");
    }
}

std::int32_t Value::ToInt32() const
{
    const double number = ToNumber();
    // NaN and the infinities become 0.
    if (!std::isfinite(number))
    {
        return 0;
    }
    // Truncates, then wraps modulo 2 to the 32nd. For example, 4294967298 gives 2, and -1.5 gives
    // -1, which becomes 4294967295 and then -1 as a 32-bit signed value.
    const double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    const double positive = wrapped < 0 ? wrapped + 4294967296.0 : wrapped;
    return std::int32_t(std::uint32_t(positive));
}

// ---- ASUserData

ASUserData::~ASUserData()
{
    if (m_attachedTo)
    {
        // Unlinks from its object so the object keeps no pointer to freed data.
        m_attachedTo->m_userData = nullptr;
    }
}

// ---- ObjectInterface

ObjectInterface::ObjectInterface(Movie* movie, Value::ValueType kind) : m_kind(kind), m_movie(movie)
{
    if (movie)
    {
        // The object goes to the head of the movie's list of objects, linked both ways. Objects
        // without a movie are in no list.
        m_next = movie->m_objects;
        if (m_next)
        {
            m_next->m_previous = this;
        }
        movie->m_objects = this;
    }
}

ObjectInterface::~ObjectInterface()
{
    if (m_movie)
    {
        (m_previous ? m_previous->m_next : m_movie->m_objects) = m_next;
        if (m_next)
        {
            m_next->m_previous = m_previous;
        }
    }
}

void ObjectInterface::Release()
{
    if (--m_refCount == 0)
    {
        // The count is raised again during Dismantle, so references taken and dropped while the
        // contents go do not reach 0 a second time and delete twice. If one is still held
        // afterwards, the object lives on, emptied.
        ++m_refCount;  // stays alive while its contents go
        Dismantle();
        if (--m_refCount == 0)
        {
            delete this;
        }
    }
}

void ObjectInterface::Dismantle()
{
    if (ASUserData* data = m_userData)
    {
        // Both sides are unlinked before OnDestroy runs, so the callback finds no link left.
        m_userData = nullptr;
        data->m_attachedTo = nullptr;
        data->OnDestroy(m_movie, this);
    }
    // Moved out first: releasing contents may reach back into this object.
    std::vector<std::pair<std::string, Value>> members;
    // The swapped-out members and elements are released when these locals go out of scope, after
    // this object's own lists are already empty.
    members.swap(m_members);
    std::vector<Value> elements;
    elements.swap(m_elements);
    m_handler.Clear();
}

Value* ObjectInterface::FindOwnMember(const char* name)
{
    // Linear search returning the first match; SetMember replaces and never duplicates, so names
    // are unique.
    for (auto& member : m_members)
    {
        if (member.first == name)
        {
            return &member.second;
        }
    }
    return nullptr;
}

bool ObjectInterface::GetMember(const char* name, Value* value) const
{
    const ObjectInterface* object = this;
    // Own members shadow those reached through each __proto__ object in turn.
    for (int depth = 0; object && depth < kMaxPrototypeDepth; ++depth)
    {
        if (const Value* found = const_cast<ObjectInterface*>(object)->FindOwnMember(name))
        {
            *value = *found;
            return true;
        }
        const Value* prototype =
            const_cast<ObjectInterface*>(object)->FindOwnMember(kPrototypeMember);
        object = prototype ? prototype->GetObjectInterface() : nullptr;
    }
    // A missing name, or a chain cut off at the depth limit, gives undefined and false.
    value->SetUndefined();
    return false;
}

bool ObjectInterface::SetMember(const char* name, const Value& value)
{
    // Needs a movie and a non-empty, non-null name.
    if (!m_movie || !name || !*name)
    {
        return false;
    }
    // Stored makes sure borrowed text is copied before the object keeps it.
    Value stored = value.Stored();
    if (Value* found = FindOwnMember(name))
    {
        *found = static_cast<Value&&>(stored);
    }
    else
    {
        m_members.emplace_back(name, static_cast<Value&&>(stored));
    }
    return true;
}

bool ObjectInterface::Call(const Value& thisValue, Value* result, const Value* args,
                           unsigned argCount)
{
    if (result)
    {
        // result is set to undefined first, so it is defined even when the call is refused.
        result->SetUndefined();
    }
    // Only a function object with a handler and a movie can be called.
    if (m_kind != Value::VT_Function || !m_handler || !m_movie)
    {
        return false;
    }
    // Held for the call: the handler may drop the last other references.
    Value self(this, m_kind);
    // The handler is also held, so clearing m_handler during the call does not free it.
    Ptr<FunctionHandler> handler = m_handler;
    // this is copied so the callee cannot change the caller's value.
    Value thisCopy = thisValue;
    const FunctionHandler::Params params{result, m_movie,  &thisCopy,
                                         args,   argCount, m_handlerUserData};
    handler->Call(params);
    return true;
}

bool ObjectInterface::Invoke(const char* name, Value* result, const Value* args, unsigned argCount)
{
    Value function;
    GetMember(name, &function);
    if (!function.IsFunction())
    {
        // A function object with no callable "call" member handles it itself: the first argument
        // becomes this and the rest the arguments. For example, args a, b, c give Call(a, [b, c],
        // 2); with no arguments, this is a default Value.
        if (m_kind == Value::VT_Function && std::strcmp(name, "call") == 0)
        {
            const Value thisValue = argCount > 0 ? args[0] : Value();
            return Call(thisValue, result, argCount > 0 ? args + 1 : nullptr,
                        argCount > 0 ? argCount - 1 : 0);
        }
        if (result)
        {
            result->SetUndefined();
        }
        return false;
    }
    // The object the method was found on is passed as this.
    const Value thisValue(this, m_kind);
    return function.m_object->Call(thisValue, result, args, argCount);
}

unsigned ObjectInterface::GetArraySize() const
{
    return m_kind == Value::VT_Array ? unsigned(m_elements.size()) : 0;
}

bool ObjectInterface::SetArraySize(unsigned size)
{
    // Only arrays with a movie can be resized, up to kMaxArraySize.
    if (m_kind != Value::VT_Array || !m_movie || size > kMaxArraySize)
    {
        return false;
    }
    if (size < m_elements.size())
    {
        // Cut off first, released after: their release may reach this array.
        std::vector<Value> removed(std::make_move_iterator(m_elements.begin() + size),
                                   std::make_move_iterator(m_elements.end()));
        // When removed goes out of scope, the array already has its new size.
        m_elements.resize(size);
    }
    else
    {
        // Growing fills the new slots with default-constructed values.
        m_elements.resize(size);
    }
    return true;
}

bool ObjectInterface::GetElement(unsigned index, Value* value) const
{
    if (m_kind != Value::VT_Array || index >= m_elements.size())
    {
        value->SetUndefined();
        return false;
    }
    *value = m_elements[index];
    return true;
}

bool ObjectInterface::SetElement(unsigned index, const Value& value)
{
    if (m_kind != Value::VT_Array || !m_movie || index >= kMaxArraySize)
    {
        return false;
    }
    Value stored = value.Stored();
    if (index >= m_elements.size())
    {
        // Writing past the end grows the array; index 5 on a size-2 array gives size 6, with slots
        // 2 to 4 default-constructed.
        m_elements.resize(std::size_t(index) + 1);
    }
    m_elements[index] = static_cast<Value&&>(stored);
    return true;
}

bool ObjectInterface::PushBack(const Value& value)
{
    // Appends at the current size; for a non-array the size is 0 and SetElement refuses.
    return SetElement(GetArraySize(), value);
}

void ObjectInterface::SetUserData(ASUserData* data)
{
    // Keeps a one-to-one link: the old data is detached, data is taken from any other object
    // holding it, and then both sides point at each other.
    if (m_userData == data)
    {
        return;
    }
    if (m_userData)
    {
        m_userData->m_attachedTo = nullptr;
    }
    if (data && data->m_attachedTo)
    {
        data->m_attachedTo->m_userData = nullptr;
    }
    m_userData = data;
    if (data)
    {
        data->m_attachedTo = this;
    }
}

}  // namespace Scaleform::GFx
