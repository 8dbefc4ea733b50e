// Published properties: a registry per class of the values a form stream stores, and the writing
// and reading of a component with them (WriteComponent / ReadComponent).
//
// A class publishes properties with two members:
//
//     static void RegisterProperties(TPropertyRegistry& R) {
//         TBase::RegisterProperties(R);                       // inherited properties first
//         R.Integer(u"CaretWidth", &TFoo::CaretWidth, &TFoo::SetCaretWidth);        // always stored
//         R.Integer(u"SelBackColor", &TFoo::SelBackColor, &TFoo::SetSelBackColor).Default(-1);
//         R.Enumeration(u"Align", &TFoo::Align, &TFoo::SetAlign, {u"alNone", u"alTop"}).Default(alNone);
//         R.Class(u"Font", &TFoo::Font);                      // a TPersistent sub-object
//     }
//     const TPropertyRegistry* PublishedProperties() const override {
//         return &PublishedPropertiesOf<TFoo>();
//     }
//
// A class that adds no property inherits its base's list by not overriding PublishedProperties.
// Getters and setters are member functions or callables taking the object (then name the class:
// R.Integer<TFoo>(u"X", [](TFoo& f) { ... }, [](TFoo& f, int v) { ... })).
//
// Stream layout of a component: "TPF0", class name, component name (short strings), then each
// stored property as its name (short string) and one value, vaNull, and vaNull for the (always
// empty) list of child components. A sub-object's properties are written flat under dotted names
// ("Font.Name", "Font.Style"), its defined properties too ("Lines.Strings"). A value equal to its
// declared default is not written; a property with no declared default is always written.
#pragma once

#include "platform/Classes.h"
#include "platform/Filer.h"
#include "platform/Set.h"

#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velin {

enum TPropertyKind {
    pkInteger,
    pkInt64,
    pkBoolean,
    pkFloat,
    pkSingle,
    pkEnumeration,
    pkSet,
    pkString,
    pkClass
};

// A property's value as the registry carries it: integers, enumeration ordinals and set bits as
// int64_t; floats as double.
using TPropertyValue = std::variant<int64_t, bool, double, UnicodeString>;

struct TPropertyInfo {
    UnicodeString Name;
    TPropertyKind Kind = pkInteger;
    // Enumeration: the identifier of ordinal i. Set: the name of element (bit) i.
    std::vector<UnicodeString> Identifiers;
    // All kinds but pkClass. Set raises EReadError when the value does not fit the property.
    std::function<TPropertyValue(TPersistent&)> Get;
    std::function<void(TPersistent&, const TPropertyValue&)> Set;
    // pkClass: the sub-object (null: nothing to write or read).
    std::function<TPersistent*(TPersistent&)> Object;
    // Empty: always stored.
    std::function<bool(TPersistent&)> IsStored;
    // Empty: no declared default, always written.
    std::optional<TPropertyValue> Default;
};

namespace detail {

template <class T>
struct MemberClassOf {};
template <class R, class C>
struct MemberClassOf<R (C::*)() const> {
    using type = C;
};
template <class R, class C>
struct MemberClassOf<R (C::*)() const noexcept> {
    using type = C;
};
template <class R, class C>
struct MemberClassOf<R (C::*)()> {
    using type = C;
};
template <class R, class C>
struct MemberClassOf<R (C::*)() noexcept> {
    using type = C;
};

// The class a property belongs to: the explicit one, or the class of the getter.
template <class C, class Getter>
struct PropertyClass {
    using type = C;
};
template <class Getter>
struct PropertyClass<void, Getter> {
    using type = typename MemberClassOf<Getter>::type;
};

template <class T>
struct IsSet : std::false_type {};
template <class E, unsigned M, class S>
struct IsSet<TSet<E, M, S>> : std::true_type {};

template <class C>
C& CastTo(TPersistent& Object) {
    static_assert(std::is_base_of_v<TPersistent, C>, "published properties belong to TPersistent classes");
    auto* p = dynamic_cast<C*>(&Object);
    if (p == nullptr) throw EInvalidCast();
    return *p;
}

template <class V>
TPropertyValue ToPropertyValue(const V& Value) {
    if constexpr (std::is_same_v<V, bool>)
        return Value;
    else if constexpr (std::is_integral_v<V>)
        return int64_t(Value);
    else if constexpr (std::is_enum_v<V>)
        return int64_t(Value);
    else if constexpr (std::is_floating_point_v<V>)
        return double(Value);
    else if constexpr (IsSet<V>::value)
        return int64_t(Value.Bits());
    else
        return UnicodeString(Value);
}

[[noreturn]] void InvalidPropertyValue();

template <class V>
V FromPropertyValue(const TPropertyValue& Value) {
    if constexpr (std::is_same_v<V, bool>) {
        if (!std::holds_alternative<bool>(Value)) InvalidPropertyValue();
        return std::get<bool>(Value);
    } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V> || IsSet<V>::value) {
        if (!std::holds_alternative<int64_t>(Value)) InvalidPropertyValue();
        int64_t v = std::get<int64_t>(Value);
        if constexpr (std::is_integral_v<V>) {
            if constexpr (std::is_signed_v<V>) {
                if (v < int64_t(std::numeric_limits<V>::min()) || v > int64_t(std::numeric_limits<V>::max()))
                    InvalidPropertyValue();
            } else {
                if (v < 0 || uint64_t(v) > uint64_t(std::numeric_limits<V>::max())) InvalidPropertyValue();
            }
            return V(v);
        } else if constexpr (std::is_enum_v<V>) {
            return V(v);
        } else {
            using Bits = typename V::StorageType;
            if (v < 0 || uint64_t(v) > uint64_t(std::numeric_limits<Bits>::max())) InvalidPropertyValue();
            return V::FromBits(Bits(v));
        }
    } else if constexpr (std::is_floating_point_v<V>) {
        if (!std::holds_alternative<double>(Value)) InvalidPropertyValue();
        return V(std::get<double>(Value));
    } else {
        if (!std::holds_alternative<UnicodeString>(Value)) InvalidPropertyValue();
        return std::get<UnicodeString>(Value);
    }
}

} // namespace detail

class TPropertyRegistry;

// What a registration returns, to declare a default or a stored condition.
template <class C, class V>
class TPropertyDecl {
public:
    TPropertyDecl(TPropertyRegistry& Registry, size_t Index) : fRegistry(Registry), fIndex(Index) {}

    TPropertyDecl& Default(const V& Value);
    // Stored(false) never writes the property; a predicate (member function or callable on C)
    // decides per object.
    template <class P>
    TPropertyDecl& Stored(P Predicate);

private:
    TPropertyInfo& Info();
    TPropertyRegistry& fRegistry;
    size_t fIndex;
};

// The published properties of one class and its ancestors, in registration order. Registering a
// name again (ASCII case ignored) replaces the earlier entry in place, so a class can redeclare an
// inherited property with another default.
class TPropertyRegistry {
public:
    template <class C = void, class G, class S>
    auto Integer(const UnicodeString& Name, G Get, S Set) {
        return AddValue<C, G, S>(Name, Get, Set, {}, [](auto* v) {
            using V = std::remove_pointer_t<decltype(v)>;
            static_assert(std::is_integral_v<V> && !std::is_same_v<V, bool>, "Integer needs an integer type");
            return sizeof(V) > 4 ? pkInt64 : pkInteger;
        });
    }
    template <class C = void, class G, class S>
    auto Boolean(const UnicodeString& Name, G Get, S Set) {
        return AddValue<C, G, S>(Name, Get, Set, {}, [](auto* v) {
            static_assert(std::is_same_v<std::remove_pointer_t<decltype(v)>, bool>, "Boolean needs bool");
            return pkBoolean;
        });
    }
    // double is written as vaExtended, float as vaSingle.
    template <class C = void, class G, class S>
    auto Float(const UnicodeString& Name, G Get, S Set) {
        return AddValue<C, G, S>(Name, Get, Set, {}, [](auto* v) {
            using V = std::remove_pointer_t<decltype(v)>;
            static_assert(std::is_floating_point_v<V>, "Float needs float or double");
            return std::is_same_v<V, float> ? pkSingle : pkFloat;
        });
    }
    template <class C = void, class G, class S>
    auto String(const UnicodeString& Name, G Get, S Set) {
        return AddValue<C, G, S>(Name, Get, Set, {}, [](auto* v) {
            static_assert(std::is_same_v<std::remove_pointer_t<decltype(v)>, UnicodeString>,
                          "String needs UnicodeString");
            return pkString;
        });
    }
    // Identifiers[i] names ordinal i.
    template <class C = void, class G, class S>
    auto Enumeration(const UnicodeString& Name, G Get, S Set, std::vector<UnicodeString> Identifiers) {
        return AddValue<C, G, S>(Name, Get, Set, std::move(Identifiers), [](auto* v) {
            static_assert(std::is_enum_v<std::remove_pointer_t<decltype(v)>>, "Enumeration needs an enum");
            return pkEnumeration;
        });
    }
    // ElementNames[i] names element (bit) i of the TSet.
    template <class C = void, class G, class S>
    auto Set(const UnicodeString& Name, G Get, S Set, std::vector<UnicodeString> ElementNames) {
        return AddValue<C, G, S>(Name, Get, Set, std::move(ElementNames), [](auto* v) {
            static_assert(detail::IsSet<std::remove_pointer_t<decltype(v)>>::value, "Set needs a TSet");
            return pkSet;
        });
    }
    // A persistent sub-object, returned as a pointer or a reference; its properties are streamed
    // in place under "Name.".
    template <class C = void, class G>
    TPropertyDecl<typename detail::PropertyClass<C, G>::type, TPersistent*> Class(const UnicodeString& Name,
                                                                                  G Get) {
        using Cls = typename detail::PropertyClass<C, G>::type;
        TPropertyInfo info;
        info.Name = Name;
        info.Kind = pkClass;
        info.Object = [Get](TPersistent& o) -> TPersistent* {
            decltype(auto) sub = std::invoke(Get, detail::CastTo<Cls>(o));
            if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(sub)>>)
                return sub;
            else
                return &sub;
        };
        return {*this, Add(std::move(info))};
    }

    const std::vector<TPropertyInfo>& Properties() const noexcept { return fProperties; }
    // ASCII case ignored; null when absent.
    const TPropertyInfo* Find(UnicodeStringView Name) const noexcept;
    TPropertyInfo& At(size_t Index) { return fProperties[Index]; }

private:
    size_t Add(TPropertyInfo Info);

    template <class C, class G, class S, class KindOf>
    auto AddValue(const UnicodeString& Name, G Get, S Set, std::vector<UnicodeString> Identifiers,
                  KindOf kindOf) {
        using Cls = typename detail::PropertyClass<C, G>::type;
        using V = std::decay_t<std::invoke_result_t<G, Cls&>>;
        TPropertyInfo info;
        info.Name = Name;
        info.Kind = kindOf(static_cast<V*>(nullptr));
        info.Identifiers = std::move(Identifiers);
        info.Get = [Get](TPersistent& o) {
            return detail::ToPropertyValue<V>(std::invoke(Get, detail::CastTo<Cls>(o)));
        };
        info.Set = [Set](TPersistent& o, const TPropertyValue& value) {
            std::invoke(Set, detail::CastTo<Cls>(o), detail::FromPropertyValue<V>(value));
        };
        return TPropertyDecl<Cls, V>(*this, Add(std::move(info)));
    }

    std::vector<TPropertyInfo> fProperties;
};

template <class C, class V>
TPropertyInfo& TPropertyDecl<C, V>::Info() {
    return fRegistry.At(fIndex);
}

template <class C, class V>
TPropertyDecl<C, V>& TPropertyDecl<C, V>::Default(const V& Value) {
    static_assert(!std::is_same_v<V, TPersistent*>, "a sub-object has no default");
    Info().Default = detail::ToPropertyValue<V>(Value);
    return *this;
}

template <class C, class V>
template <class P>
TPropertyDecl<C, V>& TPropertyDecl<C, V>::Stored(P Predicate) {
    if constexpr (std::is_same_v<P, bool>) {
        Info().IsStored = [Predicate](TPersistent&) { return Predicate; };
    } else {
        Info().IsStored = [Predicate](TPersistent& o) {
            return bool(std::invoke(Predicate, detail::CastTo<C>(o)));
        };
    }
    return *this;
}

// The registry of class C, built once from C::RegisterProperties (thread-safe).
template <class C>
const TPropertyRegistry& PublishedPropertiesOf() {
    static const TPropertyRegistry registry = [] {
        TPropertyRegistry r;
        C::RegisterProperties(r);
        return r;
    }();
    return registry;
}

// Writes a whole component to Stream (see the layout above), with csWriting set meanwhile.
void WriteComponent(TStream& Stream, TComponent* Component);

// Reads a component written by WriteComponent into an existing one. Sets csLoading and csReading
// while reading and takes the component name from the stream when it is not empty; the class name
// in the stream is not checked. Loaded runs once at the end, also when reading fails (the
// component then settles with the properties read so far, and the error is raised after it).
// A property the component does not have raises EReadError "Error reading TClass.Prop: Property
// Prop does not exist"; malformed data raises EReadError.
void ReadComponent(TStream& Stream, TComponent* Component);

// The pieces, for classes that stream objects of their own: writes the stored properties of
// Instance (published, sub-objects, defined) under Prefix; reads the value of the property at
// Path ("Font.Name") into Instance. ReadObjectProperty returns false when Instance has no such
// property (nothing is consumed then).
void WriteObjectProperties(TWriter& Writer, TPersistent& Instance, const UnicodeString& Prefix = u"");
bool ReadObjectProperty(TReader& Reader, TPersistent& Instance, UnicodeStringView Path);

// References to other components, streamed by name. In DefineProperties a class declares each one
// with DefineComponentReference: Current's name is written when it has one, and a reader keeps the
// name read in Pending. Loaded then links the component with ResolveComponentReference, once the
// whole form is there; the class still clears its pointer by free notification.
void DefineComponentReference(TFiler& Filer, const UnicodeString& Name, TComponent* Current,
                              UnicodeString& Pending);
// The component called Name that Referrer can refer to: one owned by Referrer's owner (a form), or,
// outside a form, by an owner further up. Null when there is none.
TComponent* FindReferencedComponent(TComponent& Referrer, const UnicodeString& Name);
[[noreturn]] void UnresolvedReference(UnicodeStringView What, const UnicodeString& Name);

// The component of class T that Pending names, Pending emptied; null when no name was read.
// EReadError "Invalid property value: no <What> named <name>" when no such component is there.
template <class T>
T* ResolveComponentReference(TComponent& Referrer, UnicodeString& Pending, UnicodeStringView What) {
    const UnicodeString name = std::exchange(Pending, UnicodeString());
    if (name.empty()) return nullptr;
    auto* found = dynamic_cast<T*>(FindReferencedComponent(Referrer, name));
    if (found == nullptr) UnresolvedReference(What, name);
    return found;
}

} // namespace velin
