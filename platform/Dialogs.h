// Standard dialogs and message boxes: plain messages, OK/Cancel confirmations and the open and save
// file dialogs, shown by the installed back end. Filters keep their "Description|patterns|..." form.
#pragma once

#include "platform/SysTypes.h"

#include <optional>
#include <vector>

namespace velin {

// One entry of a file-dialog filter: "Text files" with patterns {"*.TXT"}.
struct TDialogFilter {
    UnicodeString Description;
    std::vector<UnicodeString> Patterns; // never empty; "*.a;*.b" in the filter gives two
    bool operator==(const TDialogFilter&) const = default;
};

// Parses "Text files|*.TXT|All files|*.*". An empty filter gives no entries; an odd number of
// fields or an empty pattern list raises EHostError.
std::vector<TDialogFilter> ParseDialogFilter(const UnicodeString& filter);

// fileName with "." + defaultExt appended when its last path component has no extension (a leading
// dot in defaultExt is taken off). An empty defaultExt or fileName leaves it unchanged.
UnicodeString WithDefaultExt(const UnicodeString& fileName, const UnicodeString& defaultExt);

struct TFileDialogOptions {
    UnicodeString Title;
    UnicodeString Filter; // as ParseDialogFilter reads it
    int FilterIndex = 1;  // 1-based entry selected first
    UnicodeString DefaultExt;
    UnicodeString InitialDir;
    UnicodeString FileName;       // proposed name
    bool FileMustExist = false;   // open: only existing files can be chosen
    bool PathMustExist = false;   // the folder of the chosen name must exist
    bool OverwritePrompt = false; // save: choosing an existing file asks first
};

class TDialogService {
public:
    virtual ~TDialogService() = default;
    virtual void ShowMessage(const UnicodeString& text) = 0;
    // An OK/Cancel box; true for OK.
    virtual bool ConfirmOkCancel(const UnicodeString& text) = 0;
    // The file chosen, with the default extension applied; nullopt when the user cancelled.
    virtual std::optional<UnicodeString> OpenFileName(const TFileDialogOptions& options) = 0;
    virtual std::optional<UnicodeString> SaveFileName(const TFileDialogOptions& options) = 0;
};

// Through the installed back end (EHostError when none is installed).
void ShowMessage(const UnicodeString& text);
bool ConfirmOkCancel(const UnicodeString& text);
std::optional<UnicodeString> OpenFileName(const TFileDialogOptions& options);
std::optional<UnicodeString> SaveFileName(const TFileDialogOptions& options);

} // namespace velin
