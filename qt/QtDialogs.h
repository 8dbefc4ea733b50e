// Standard dialogs on Qt: QMessageBox for messages and OK/Cancel questions, QFileDialog for the
// names of files to open and save. All are modal over the application's active window.
#pragma once

#include "platform/Dialogs.h"

#include <QStringList>

namespace velin::qt {

class TQtDialogs : public TDialogService {
public:
    void ShowMessage(const UnicodeString& text) override;
    bool ConfirmOkCancel(const UnicodeString& text) override;
    std::optional<UnicodeString> OpenFileName(const TFileDialogOptions& options) override;
    std::optional<UnicodeString> SaveFileName(const TFileDialogOptions& options) override;

    // Qt's own file dialog instead of the desktop's (platforms without one, tests that drive it).
    void SetNativeFileDialogs(bool native) noexcept { fNative = native; }

private:
    std::optional<UnicodeString> FileName(bool save, const TFileDialogOptions& options);
    bool fNative = true;
};

// Qt's name filters for a filter "Text files|*.TXT|All files|*.*": "Text files (*.TXT *.txt)" and
// "All files (*)". Names on Linux are case-sensitive, so each pattern comes in its upper- and
// lower-case spelling, and "*.*" (every file, on the platform the filters were written for) is "*".
// A trailing "(...)" of the description is replaced by the patterns. Raises as ParseDialogFilter.
QStringList QtNameFilters(const UnicodeString& filter);

} // namespace velin::qt
