// What velin-pad asks the user and how it tells of failures: message boxes and the file and font
// dialogs behind one interface, so that a test can answer in their place and see what was said.
#pragma once

#include <QFont>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace velin::pad {

enum class TUnsavedAnswer { Save, Discard, Cancel };

class TPadPrompts {
public:
    virtual ~TPadPrompts() = default;
    // A failure (opening, saving, an exception in the editor), Text naming the file and the reason.
    virtual void Error(QWidget* Parent, const QString& Text) = 0;
    // A search found no occurrence of Text.
    virtual void NotFound(QWidget* Parent, const QString& Text) = 0;
    // The text of Name has unsaved changes and is about to be replaced or closed.
    virtual TUnsavedAnswer AskUnsaved(QWidget* Parent, const QString& Name) = 0;
    // A file to open, starting in Folder; empty when cancelled.
    virtual QString OpenPath(QWidget* Parent, const QString& Folder) = 0;
    // Where to save, Suggested first; empty when cancelled.
    virtual QString SavePath(QWidget* Parent, const QString& Suggested) = 0;
    // The editor's new font; none when cancelled.
    virtual std::optional<QFont> ChooseFont(QWidget* Parent, const QFont& Current) = 0;
};

// QMessageBox, QFileDialog and QFontDialog.
std::unique_ptr<TPadPrompts> DialogPrompts();

} // namespace velin::pad
