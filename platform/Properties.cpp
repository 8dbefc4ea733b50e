// The property registry and component streaming.
#include "platform/Properties.h"

#include "platform/CharCase.h"

namespace velin {

namespace {

// Sub-objects nested deeper than this are taken as a cycle (an object publishing itself).
constexpr int kMaxObjectDepth = 32;

const TPropertyInfo* FindProperty(TPersistent& Instance, UnicodeStringView Name) {
    const TPropertyRegistry* registry = Instance.PublishedProperties();
    return registry ? registry->Find(Name) : nullptr;
}

// Get has already stored the value through ToPropertyValue, so each std::get here relies on Kind
// and the variant's alternative agreeing. Kind also picks between forms that share an alternative:
// pkFloat and pkSingle both arrive as double.
void WriteValue(TWriter& Writer, const TPropertyInfo& Info, const TPropertyValue& Value) {
    switch (Info.Kind) {
    case pkInteger:
    case pkInt64:
        Writer.WriteInt64(std::get<int64_t>(Value));
        break;
    case pkBoolean:
        Writer.WriteBoolean(std::get<bool>(Value));
        break;
    case pkFloat:
        Writer.WriteFloat(std::get<double>(Value));
        break;
    case pkSingle:
        Writer.WriteSingle(float(std::get<double>(Value)));
        break;
    case pkString:
        Writer.WriteString(std::get<UnicodeString>(Value));
        break;
    case pkEnumeration: {
        int64_t ordinal = std::get<int64_t>(Value);
        // Enumerations are streamed by identifier, so an ordinal without one cannot be written.
        // With {alNone, alTop}, ordinals 0 and 1 pass and 2 raises.
        if (ordinal < 0 || ordinal >= int64_t(Info.Identifiers.size()))
            throw EWriteError(u"No identifier for the value of " + Info.Name);
        Writer.WriteIdent(Info.Identifiers[size_t(ordinal)]);
        break;
    }
    case pkSet: {
        uint64_t bits = uint64_t(std::get<int64_t>(Value));
        std::vector<UnicodeString> names;
        // Bits are taken from the lowest up, so bits 5 (binary 101) writes the names of elements 0
        // and 2. The value is unsigned, so the shift brings in zeros and the loop ends after the
        // highest set bit.
        for (size_t i = 0; i < 64 && bits != 0; ++i, bits >>= 1) {
            if ((bits & 1) == 0) continue;
            if (i >= Info.Identifiers.size()) throw EWriteError(u"No name for an element of " + Info.Name);
            names.push_back(Info.Identifiers[i]);
        }
        Writer.WriteSet(names);
        break;
    }
    case pkClass:
        break;
    }
}

// The inverse of WriteValue, returning the alternative that the property's Set expects. Range is
// not checked for integers here: FromPropertyValue does that for the actual type, so 300 for an
// 8-bit unsigned property raises there.
TPropertyValue ReadValue(TReader& Reader, const TPropertyInfo& Info) {
    switch (Info.Kind) {
    case pkInteger:
    case pkInt64:
        return Reader.ReadInt64();
    case pkBoolean:
        return Reader.ReadBoolean();
    case pkFloat:
    case pkSingle:
        return Reader.ReadFloat();
    case pkString:
        return Reader.ReadString();
    case pkEnumeration: {
        UnicodeString ident = Reader.ReadIdent();
        for (size_t i = 0; i < Info.Identifiers.size(); ++i)
            if (SameTextAscii(Info.Identifiers[i], ident)) return int64_t(i);
        // Does not return, so an unknown identifier cannot fall through into the pkSet case.
        detail::InvalidPropertyValue();
    }
    case pkSet: {
        uint64_t bits = 0;
        for (const UnicodeString& name : Reader.ReadSet()) {
            size_t i = 0;
            while (i < Info.Identifiers.size() && !SameTextAscii(Info.Identifiers[i], name)) ++i;
            // The limit of 64 protects the shift below, which is undefined for a 64-bit value at
            // that count or beyond. Names for elements 0 and 2 give 1 | 4 = 5, and a repeated name
            // changes nothing.
            if (i == Info.Identifiers.size() || i >= 64) detail::InvalidPropertyValue();
            bits |= uint64_t(1) << i;
        }
        return int64_t(bits);
    }
    case pkClass:
        break;
    }
    detail::InvalidPropertyValue();
}

// Walks the registry in registration order and recurses into sub-objects, extending Prefix at each
// level: the root passes "", a Font sub-object gets "Font.", and its Name is written as
// "Font.Name". Nothing marks the start or end of a sub-object in the stream; the dotted name alone
// carries the nesting.
void WriteProperties(TWriter& Writer, TPersistent& Instance, const UnicodeString& Prefix, int Depth) {
    if (Depth > kMaxObjectDepth) throw EWriteError(u"Sub-objects nested too deeply at " + Prefix);
    if (const TPropertyRegistry* registry = Instance.PublishedProperties()) {
        for (const TPropertyInfo& info : registry->Properties()) {
            // Tested before the kind, so a false result leaves out a whole sub-object as well as a
            // single value, and the getter is not called.
            if (info.IsStored && !info.IsStored(Instance)) continue;
            if (info.Kind == pkClass) {
                if (TPersistent* sub = info.Object(Instance))
                    WriteProperties(Writer, *sub, Prefix + info.Name + u".", Depth + 1);
                continue;
            }
            TPropertyValue value = info.Get(Instance);
            // Default went through the same ToPropertyValue conversion as the value, so both hold
            // the same alternative and compare by content.
            if (info.Default && *info.Default == value) continue;
            Writer.WriteStr(Prefix + info.Name);
            WriteValue(Writer, info, value);
        }
    }
    // Runs even when there is no registry, and once per sub-object through the recursion, which is
    // how defined properties get their dotted prefix.
    Writer.WriteDefinedProperties(Instance, Prefix);
}

// Clears a component's streaming flags however the scope is left.
class TStateScope {
public:
    TStateScope(TComponent& Component, TComponentStateItem Item) : fComponent(Component), fItem(Item) {
        fComponent.SetComponentState(fItem, true);
    }
    // Clears the flag rather than restoring its earlier state, so scopes for the same item on one
    // component must not nest.
    ~TStateScope() { fComponent.SetComponentState(fItem, false); }
    TStateScope(const TStateScope&) = delete;
    TStateScope& operator=(const TStateScope&) = delete;

private:
    TComponent& fComponent;
    TComponentStateItem fItem;
};

} // namespace

void detail::InvalidPropertyValue() {
    throw EReadError(u"Invalid property value");
}

// Returns an index, not a pointer, because a later push_back may move the entries. A replacement
// takes over the whole entry: an inherited Default or IsStored is gone unless it is declared
// again.
size_t TPropertyRegistry::Add(TPropertyInfo Info) {
    for (size_t i = 0; i < fProperties.size(); ++i) {
        if (SameTextAscii(fProperties[i].Name, Info.Name)) {
            fProperties[i] = std::move(Info);
            return i;
        }
    }
    fProperties.push_back(std::move(Info));
    return fProperties.size() - 1;
}

const TPropertyInfo* TPropertyRegistry::Find(UnicodeStringView Name) const noexcept {
    for (const TPropertyInfo& info : fProperties)
        if (SameTextAscii(info.Name, Name)) return &info;
    return nullptr;
}

void WriteObjectProperties(TWriter& Writer, TPersistent& Instance, const UnicodeString& Prefix) {
    WriteProperties(Writer, Instance, Prefix, 0);
}

// Resolves one path segment per call. "Font.Name" finds Font here, then the recursion looks up
// "Name" in the sub-object. Defined properties are tried only for the last segment, after the
// published ones. On false the value is still unread, so the caller cannot simply go on to the
// next property.
bool ReadObjectProperty(TReader& Reader, TPersistent& Instance, UnicodeStringView Path) {
    size_t dot = Path.find(u'.');
    if (dot != UnicodeStringView::npos) {
        const TPropertyInfo* info = FindProperty(Instance, Path.substr(0, dot));
        if (info == nullptr || info->Kind != pkClass) return false;
        TPersistent* sub = info->Object(Instance);
        return sub != nullptr && ReadObjectProperty(Reader, *sub, Path.substr(dot + 1));
    }
    if (const TPropertyInfo* info = FindProperty(Instance, Path)) {
        // A sub-object is streamed through its own properties, never as one value.
        if (info->Kind == pkClass) detail::InvalidPropertyValue();
        info->Set(Instance, ReadValue(Reader, *info));
        return true;
    }
    return Reader.ReadDefinedProperty(Instance, UnicodeString(Path));
}

// The read callback holds Pending by reference, so Pending must outlive the Filer's use of it. The
// last argument is the condition for writing, which keeps the write callback from dereferencing a
// null Current.
void DefineComponentReference(TFiler& Filer, const UnicodeString& Name, TComponent* Current,
                              UnicodeString& Pending) {
    Filer.DefineProperty(
        Name, [&Pending](TReader& Reader) { Pending = Reader.ReadIdent(); },
        [Current](TWriter& Writer) { Writer.WriteIdent(Current->Name()); },
        Current != nullptr && !Current->Name().empty());
}

// The search begins at the owner, not at Referrer itself, and the nearest owner with a match wins.
TComponent* FindReferencedComponent(TComponent& Referrer, const UnicodeString& Name) {
    for (TComponent* owner = Referrer.Owner(); owner != nullptr; owner = owner->Owner())
        if (TComponent* found = owner->FindComponent(Name)) return found;
    return nullptr;
}

void UnresolvedReference(UnicodeStringView What, const UnicodeString& Name) {
    throw EReadError(u"Invalid property value: no " + UnicodeString(What) + u" named " + Name);
}

void WriteComponent(TStream& Stream, TComponent* Component) {
    if (Component == nullptr) throw EWriteError(u"No component to write");
    TStateScope writing(*Component, csWriting);
    TWriter writer(Stream, 4096);
    writer.WriteSignature();
    writer.WriteStr(Component->ClassName());
    writer.WriteStr(Component->Name());
    WriteProperties(writer, *Component, UnicodeString(), 0);
    writer.WriteListEnd(); // properties
    writer.WriteListEnd(); // child components
    writer.FlushBuffer();
}

void ReadComponent(TStream& Stream, TComponent* Component) {
    if (Component == nullptr) throw EReadError(u"No component to read into");
    // Set outside the inner block because it must outlast csReading: Loaded runs with csReading
    // already cleared and csLoading still set.
    Component->SetComponentState(csLoading, true);
    std::exception_ptr failure;
    {
        TStateScope reading(*Component, csReading);
        try {
            TReader reader(Stream, 4096);
            reader.ReadSignature();
            // Optional filer flags (inherited, child position, inline) before the class name.
            if ((reader.NextValue() & 0xF0) == 0xF0) {
                uint8_t flags = reader.ReadValue();
                // A position integer follows only when bit 0x02 is set: 0xF2 has one, 0xF1 does
                // not. It must be consumed, or the class name would be read from the wrong place.
                if (flags & 0x02) reader.ReadInteger();
            }
            reader.ReadStr(); // class name
            UnicodeString name = reader.ReadStr();
            if (!name.empty()) Component->SetName(name);
            while (!reader.EndOfList()) {
                UnicodeString path = reader.ReadStr();
                if (!ReadObjectProperty(reader, *Component, path))
                    throw EReadError(u"Error reading " + Component->ClassName() + u"." + path +
                                     u": Property " + path + u" does not exist");
            }
            reader.ReadListEnd();
            if (!reader.EndOfList()) throw EReadError(u"Child components in a form stream are not supported");
            reader.ReadListEnd();
        } catch (...) {
            // Held back instead of propagating, so that csReading is cleared and Loaded has run
            // before the caller sees the error.
            failure = std::current_exception();
        }
    }
    if (failure) {
        try {
            Component->Loaded();
        } catch (...) {
            // The read error is the one the caller needs to see.
        }
        Component->SetComponentState(csLoading, false);
        std::rethrow_exception(failure);
    }
    Component->Loaded();
    Component->SetComponentState(csLoading, false);
}

} // namespace velin
