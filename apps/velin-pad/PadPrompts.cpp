// The prompts of velin-pad as Qt's standard dialogs.
#include "apps/velin-pad/PadPrompts.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>

namespace velin::pad {

namespace {

// Puts each question or message up as one of Qt's static dialogs, which runs its own event loop
// and returns once the user is done, so the caller gets the answer as a plain return value. The
// object keeps no state between calls; DialogPrompts makes one and hands it over as the bare
// interface. Giving up comes back as Cancel, an empty path or no font.
class TDialogPrompts : public TPadPrompts {
public:
    void Error(QWidget* Parent, const QString& Text) override {
        QMessageBox::warning(Parent, QStringLiteral("velin-pad"), Text);
    }
    void NotFound(QWidget* Parent, const QString& Text) override {
        QMessageBox::information(Parent, QStringLiteral("velin-pad"),
                                 QStringLiteral("\"%1\" was not found.").arg(Text));
    }
    TUnsavedAnswer AskUnsaved(QWidget* Parent, const QString& Name) override {
        const auto answer = QMessageBox::question(
            Parent, QStringLiteral("velin-pad"), QStringLiteral("Save the changes to %1?").arg(Name),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        // Escape and the window's close button count as Cancel; whatever is neither Save nor
        // Discard ends there too, so a dismissed box leaves the text alone.
        return answer == QMessageBox::Save      ? TUnsavedAnswer::Save
               : answer == QMessageBox::Discard ? TUnsavedAnswer::Discard
                                                : TUnsavedAnswer::Cancel;
    }
    QString OpenPath(QWidget* Parent, const QString& Folder) override {
        return QFileDialog::getOpenFileName(Parent, QStringLiteral("Open"), Folder);
    }
    QString SavePath(QWidget* Parent, const QString& Suggested) override {
        return QFileDialog::getSaveFileName(Parent, QStringLiteral("Save As"), Suggested);
    }
    std::optional<QFont> ChooseFont(QWidget* Parent, const QFont& Current) override {
        bool ok = false;
        // getFont returns Current when cancelled, so only ok tells a choice from a cancel.
        const QFont font = QFontDialog::getFont(&ok, Current, Parent, QStringLiteral("Font"));
        if (!ok) return std::nullopt;
        return font;
    }
};

} // namespace

std::unique_ptr<TPadPrompts> DialogPrompts() {
    return std::make_unique<TDialogPrompts>();
}

} // namespace velin::pad
