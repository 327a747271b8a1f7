#include "src/flash/flash_movie_callback.h"

namespace flash
{

void callBack(const FlashValue& callback, const FlashValue* arguments, unsigned count)
{
    if (!callback.IsObject())
    {
        return;
    }
    // call's first argument is `this`: null. The answers carry at most three.
    constexpr unsigned kMaxArguments = 7;
    const unsigned passed = count < kMaxArguments ? count : kMaxArguments;
    FlashValue all[kMaxArguments + 1];
    all[0].SetNull();
    for (unsigned i = 0; i < passed; ++i)
    {
        all[i + 1] = arguments[i];
    }
    callback.Invoke("call", nullptr, all, passed + 1);
}

}  // namespace flash
