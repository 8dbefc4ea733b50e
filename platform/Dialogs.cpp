// Filter parsing, the default-extension rule and the calls through the installed back end.
#include "platform/Dialogs.h"

#include "platform/HostServices.h"

namespace velin {

namespace {

// Turns filter strings into entries, completes file names and passes dialog requests to the
// installed back end. Parsing splits at bars, then splits each pattern field at semicolons; empty
// pieces are kept, so the field count shows whether each description has a partner. The dialog
// calls hand their options on unparsed and hold no state.
std::vector<UnicodeString> Split(const UnicodeString& s, char16_t sep) {
    std::vector<UnicodeString> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == UnicodeString::npos ? UnicodeString::npos : at - start));
        if (at == UnicodeString::npos) return out;
        start = at + 1;
    }
}

UnicodeString Trimmed(const UnicodeString& s) {
    size_t a = s.find_first_not_of(u' '), b = s.find_last_not_of(u' ');
    return a == UnicodeString::npos ? UnicodeString() : s.substr(a, b - a + 1);
}

} // namespace

std::vector<TDialogFilter> ParseDialogFilter(const UnicodeString& filter) {
    std::vector<TDialogFilter> out;
    if (filter.empty()) return out;
    std::vector<UnicodeString> fields = Split(filter, u'|');
    // A closing bar counts too: "A|*.a|" gives three fields, the last one empty, and is refused.
    if (fields.size() % 2 != 0) throw EHostError(u"Dialog filter has a description without patterns");
    for (size_t i = 0; i < fields.size(); i += 2) {
        TDialogFilter entry;
        entry.Description = fields[i];
        for (const UnicodeString& p : Split(fields[i + 1], u';')) {
            UnicodeString pattern = Trimmed(p);
            if (!pattern.empty()) entry.Patterns.push_back(pattern);
        }
        // Blank pieces were dropped above, so "*.a; ;" still gives one pattern, but a field of
        // only blanks and semicolons gives none. Throwing here keeps Patterns from being empty.
        if (entry.Patterns.empty()) throw EHostError(u"Dialog filter entry has no pattern");
        out.push_back(std::move(entry));
    }
    return out;
}

UnicodeString WithDefaultExt(const UnicodeString& fileName, const UnicodeString& defaultExt) {
    UnicodeString ext = !defaultExt.empty() && defaultExt[0] == u'.' ? defaultExt.substr(1) : defaultExt;
    if (ext.empty() || fileName.empty()) return fileName;
    size_t slash = fileName.find_last_of(u'/');
    // A dot in a folder name must not count as an extension: "a.b/c" with "txt" becomes
    // "a.b/c.txt". A closing dot does count, so "c." stays as it is.
    UnicodeString base = slash == UnicodeString::npos ? fileName : fileName.substr(slash + 1);
    // A leading dot names a hidden file, not an extension.
    if (base.empty() || base.find(u'.', 1) != UnicodeString::npos) return fileName;
    return fileName + u"." + ext;
}

void ShowMessage(const UnicodeString& text) {
    HostBackEnd().Dialogs().ShowMessage(text);
}
bool ConfirmOkCancel(const UnicodeString& text) {
    return HostBackEnd().Dialogs().ConfirmOkCancel(text);
}
std::optional<UnicodeString> OpenFileName(const TFileDialogOptions& options) {
    return HostBackEnd().Dialogs().OpenFileName(options);
}
std::optional<UnicodeString> SaveFileName(const TFileDialogOptions& options) {
    return HostBackEnd().Dialogs().SaveFileName(options);
}

} // namespace velin
