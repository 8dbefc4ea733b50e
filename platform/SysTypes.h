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

// Interface query on an object whose lifetime is not tied to interface references: the interface
// is a plain abstract class, and a component either implements it or does not.
// The platform's plain event: a handler that is told who fired it. Empty means no handler.
using TNotifyEvent = std::function<void(TObject* Sender)>;

template <class I>
I* Supports(TObject* object) noexcept {
    return dynamic_cast<I*>(object);
}

} // namespace velin
