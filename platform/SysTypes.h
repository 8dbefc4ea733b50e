// Basic vocabulary of the host layer: character and string types, TObject, interface queries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velin {

using WideChar = char16_t;
using PWideChar = char16_t*;
using UnicodeString = std::u16string;
using UnicodeStringView = std::u16string_view;
using AnsiString = std::string; // 8-bit text, one byte per character

// Root of the class tree. Identity-bearing: never copied through the base.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The class name without namespace ("TStringList"), for messages such as the assign error.
    UnicodeString ClassName() const;
};

// The platform's plain event: a handler that is told who fired it. Empty means no handler.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Interface query on an object whose lifetime is not tied to interface references: the interface
// is a plain abstract class (no reference count; holding one frees nothing), and an object either
// implements it or does not. An interface that has a published identity declares it as
//     static constexpr const char* IID = "{A82C7A71-A0E8-4EAD-9F97-3EE71E670BFC}";
// for messages and tools (InterfaceIID<I>()); the query itself is by type.
template <class I>
I* Supports(TObject* object) noexcept {
    return dynamic_cast<I*>(object);
}

template <class I>
bool Supports(TObject* object, I*& intf) noexcept {
    intf = dynamic_cast<I*>(object);
    return intf != nullptr;
}

// The interface's IID, or null when it declares none.
template <class I>
constexpr const char* InterfaceIID() noexcept {
    if constexpr (requires { I::IID; })
        return I::IID;
    else
        return nullptr;
}

} // namespace velin
