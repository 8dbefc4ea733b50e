// Message boxes and file dialogs on Qt widgets.
#include "qt/QtDialogs.h"

#include "platform/Threads.h"
#include "qt/QtConvert.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace velin::qt {

namespace {

// Shows modal message boxes and file dialogs through Qt and turns their outcome into plain values:
// a bool for a question, an optional name for a file. Open and save requests share one routine
// that differs by a save flag. It converts the filter string to Qt's form, sets up the dialog and
// shows it again until the answer is acceptable or the user cancels. Box titles come from the
// application's title, or from Qt's display name when that is empty.
QString BoxTitle() {
    const UnicodeString& title = Application().Title();
    return title.empty() ? QApplication::applicationDisplayName() : ToQString(title);
}

} // namespace

QStringList QtNameFilters(const UnicodeString& filter) {
    QStringList out;
    for (const TDialogFilter& entry : ParseDialogFilter(filter)) {
        QStringList patterns;
        // Keeps the spellings distinct: "*.Txt" gives "*.Txt *.TXT *.txt", while "*.TXT" gives
        // "*.TXT *.txt".
        auto add = [&](const QString& p) {
            if (!patterns.contains(p)) patterns.append(p);
        };
        for (const UnicodeString& p : entry.Patterns) {
            QString pattern = ToQString(p);
            if (pattern == QLatin1String("*.*")) {
                add(QStringLiteral("*"));
                continue;
            }
            add(pattern);
            add(pattern.toUpper());
            add(pattern.toLower());
        }
        QString description = ToQString(entry.Description);
        // Removes one trailing group without nested parentheses, so "Text files (*.TXT)" becomes
        // "Text files" and the patterns do not appear twice.
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        out.append(description.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')'));
    }
    return out;
}

void TQtDialogs::ShowMessage(const UnicodeString& text) {
    QMessageBox box(QMessageBox::Information, BoxTitle(), ToQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool TQtDialogs::ConfirmOkCancel(const UnicodeString& text) {
    QMessageBox box(QMessageBox::Question, BoxTitle(), ToQString(text), QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

std::optional<UnicodeString> TQtDialogs::OpenFileName(const TFileDialogOptions& options) {
    return FileName(false, options);
}

std::optional<UnicodeString> TQtDialogs::SaveFileName(const TFileDialogOptions& options) {
    return FileName(true, options);
}

std::optional<UnicodeString> TQtDialogs::FileName(bool save, const TFileDialogOptions& options) {
    const QStringList filters = QtNameFilters(options.Filter);
    QFileDialog dialog(QApplication::activeWindow(), ToQString(options.Title), ToQString(options.InitialDir));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // FileMustExist counts for opening; a save may name a new file, so it accepts one whatever the
    // flag says.
    dialog.setFileMode(!save && options.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!fNative) dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (save && !options.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    UnicodeString ext = options.DefaultExt;
    // ".txt" becomes "txt", so the dialog's suffix and WithDefaultExt below get the same bare
    // extension.
    if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
    // The dialog appends it before it checks that the file exists.
    dialog.setDefaultSuffix(ToQString(ext));
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1: index 2 selects filters[1]. An index out of range leaves the
        // dialog's own choice.
        if (options.FilterIndex >= 1 && options.FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[options.FilterIndex - 1]);
    }
    if (!options.FileName.empty()) dialog.selectFile(ToQString(options.FileName));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        UnicodeString name = WithDefaultExt(FromQString(files.front()), ext);
        // The test is on the folder that holds the file, not on the file itself. A missing folder
        // brings a warning and another round, with the rejected name filled in again for
        // correction.
        if (!options.PathMustExist || QFileInfo(ToQString(name)).dir().exists()) return name;
        QMessageBox::warning(&dialog, BoxTitle(),
                             QStringLiteral("The folder of %1 does not exist.").arg(ToQString(name)));
        dialog.selectFile(ToQString(name));
    }
}

} // namespace velin::qt
