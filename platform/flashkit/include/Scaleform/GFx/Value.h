// ActionScript values and the objects behind them: plain objects, arrays,
// display objects and functions made from native handlers, with their
// members, elements, prototypes and native user data.
#pragma once

#include <Scaleform/Kernel.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Scaleform::GFx
{

class Movie;
class Value;
class ObjectInterface;

// Native data on an ActionScript object. The object does not own it: the
// native side keeps its own reference and drops it when OnDestroy says the
// object is gone. Deleting user data that is still attached detaches it.
class ASUserData : public RefCountBase
{
public:
    // The object it was attached to is being destroyed (movie, object).
    virtual void OnDestroy(Movie* movie, void* object) = 0;

protected:
    ~ASUserData() override;

private:
    friend class ObjectInterface;
    ObjectInterface* m_attachedTo = nullptr;
};

// The native side of an ActionScript function.
class FunctionHandler : public RefCountBase
{
public:
    struct Params
    {
        Value* pRetVal;  // null when the caller takes no result
        Movie* pMovie;
        Value* pThis;
        const Value* pArgs;
        unsigned ArgCount;
        void* pUserData;  // the user pointer the function value was made with
    };
    virtual void Call(const Params& params) = 0;
};

class Value
{
public:
    enum ValueType : std::uint8_t
    {
        VT_Undefined,
        VT_Null,
        VT_Boolean,
        VT_Number,
        VT_String,
        VT_Object,
        VT_Array,
        VT_DisplayObject,
        VT_Function,  // a function object (closure) made from a native handler
    };

    Value() = default;
    explicit Value(bool flag) : m_type(VT_Boolean) { m_boolean = flag; }
    explicit Value(double number) : m_type(VT_Number) { m_number = number; }
    // Native text, not copied: it must outlive the value. Storing the value in
    // an object, array or variable copies the text into the kit.
    explicit Value(const char* text);
    static Value Null();

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    ValueType GetType() const { return m_type; }
    bool IsUndefined() const { return m_type == VT_Undefined; }
    bool IsNull() const { return m_type == VT_Null; }
    bool IsBool() const { return m_type == VT_Boolean; }
    bool IsNumber() const { return m_type == VT_Number; }
    bool IsString() const { return m_type == VT_String; }
    // Any value that refers to a kit object: object, array, display object
    // or function.
    bool IsObject() const { return m_type >= VT_Object; }
    bool IsArray() const { return m_type == VT_Array; }
    bool IsDisplayObject() const { return m_type == VT_DisplayObject; }
    bool IsFunction() const { return m_type == VT_Function; }

    // Payloads; each is meaningful only for its own kind.
    bool GetBool() const { return m_boolean; }
    double GetNumber() const { return m_number; }
    const char* GetString() const { return m_type == VT_String ? m_string.text : ""; }
    ObjectInterface* GetObjectInterface() const { return IsObject() ? m_object : nullptr; }

    void SetUndefined();
    void SetNull();
    void SetBoolean(bool flag);
    void SetNumber(double number);
    void SetString(const char* text);  // native text, as the constructor

    // The object operations of ObjectInterface on the value's object; each
    // fails (false, 0, undefined result) when the value holds no object.
    bool GetMember(const char* name, Value* value) const;
    bool SetMember(const char* name, const Value& value) const;
    bool Invoke(const char* name, Value* result, const Value* args, unsigned argCount) const;
    bool Invoke(const char* name, Value* result = nullptr) const
    {
        return Invoke(name, result, nullptr, 0);
    }
    unsigned GetArraySize() const;
    bool SetArraySize(unsigned size) const;
    bool GetElement(unsigned index, Value* value) const;
    bool SetElement(unsigned index, const Value& value) const;
    bool PushBack(const Value& value) const;
    bool SetUserData(ASUserData* data) const;
    ASUserData* GetUserData() const;

    // ActionScript's conversions of a value to a number and to a 32-bit
    // integer (modulo 2^32; NaN and the infinities give 0).
    double ToNumber() const;
    std::int32_t ToInt32() const;

private:
    friend class ObjectInterface;
    friend class Movie;
    struct StringNode;
    struct StringPayload
    {
        const char* text;
        StringNode* node;  // null for native text
    };

    Value(ObjectInterface* object, ValueType type);
    // A copy whose text, if any, belongs to the kit.
    Value Stored() const;
    void Drop();
    void CopyFrom(const Value& other);

    ValueType m_type = VT_Undefined;
    // The whole payload starts zeroed (a number reads 0.0, a string no node),
    // so copies and drops never read bytes that were not written.
    union
    {
        bool m_boolean;
        double m_number;
        StringPayload m_string = {nullptr, nullptr};
        ObjectInterface* m_object;
    };
};

// A kit object: the thing behind object, array, display-object and function
// values. Members keep the order they were first set in; member look-up
// follows the "__proto__" chain. Objects belong to the movie that made them:
// when the movie goes, every object it made is told (user data notices),
// emptied and cut loose, so values still held natively stay safe to release.
class ObjectInterface
{
public:
    // The longest array the kit makes; growing past it fails.
    static constexpr unsigned kMaxArraySize = 1u << 24;

    Value::ValueType GetKind() const { return m_kind; }
    // Null once the movie has gone.
    Movie* GetMovie() const { return m_movie; }

    // Own members first, then the prototype chain; undefined and false when
    // absent.
    bool GetMember(const char* name, Value* value) const;
    bool SetMember(const char* name, const Value& value);
    // Calls the function found under name with this object as `this`. A
    // function object also answers "call" (this from the first argument).
    bool Invoke(const char* name, Value* result, const Value* args, unsigned argCount);

    unsigned GetArraySize() const;
    bool SetArraySize(unsigned size);
    bool GetElement(unsigned index, Value* value) const;
    // Grows the array when index lies past its end.
    bool SetElement(unsigned index, const Value& value);
    bool PushBack(const Value& value);

    // Attaches (null detaches) without taking a reference; the data's
    // OnDestroy runs when this object is destroyed.
    void SetUserData(ASUserData* data);
    ASUserData* GetUserData() const { return m_userData; }

    // Calls this function object; false when it is not one or its movie has
    // gone.
    bool Call(const Value& thisValue, Value* result, const Value* args, unsigned argCount);

private:
    friend class Value;
    friend class Movie;
    friend class ASUserData;

    ObjectInterface(Movie* movie, Value::ValueType kind);
    ~ObjectInterface();
    void AddRef() { ++m_refCount; }
    void Release();
    // Sends the destroy notice and empties the object (movie teardown and
    // last release).
    void Dismantle();
    Value* FindOwnMember(const char* name);

    int m_refCount = 1;
    Value::ValueType m_kind;
    Movie* m_movie;
    std::vector<std::pair<std::string, Value>> m_members;
    std::vector<Value> m_elements;
    Ptr<FunctionHandler> m_handler;
    void* m_handlerUserData = nullptr;
    ASUserData* m_userData = nullptr;
    // The movie's list of the objects it made.
    ObjectInterface* m_previous = nullptr;
    ObjectInterface* m_next = nullptr;
};

}  // namespace Scaleform::GFx

// The name the game's code gives the kit's value.
using FlashValue = Scaleform::GFx::Value;
