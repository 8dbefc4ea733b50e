// The velin-pad main window: a TVelinEdit in its Qt window with the file menu (open, recent files,
// save, save as), the edit menu (undo, redo, the clipboard, select all), the search menu and its
// find and replace bar, the view menu (word wrap, non-printing characters, font), C/C++ highlighting
// from the shipped lists, a status bar (line, column, encoding, line-break kind, load progress),
// and files dropped on the window.
#pragma once

#include "apps/common/Languages.h"
#include "apps/velin-pad/PadPrompts.h"
#include "editor/VelinEdit.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSettings;

namespace velin::pad {

class TPadFindBar;

class TPadWindow : public QMainWindow {
public:
    // Settings keeps the recent files and the view choices; ListsFolder is where the language
    // lists are (empty: no highlighting).
    TPadWindow(std::unique_ptr<TPadPrompts> Prompts, QSettings& Settings, const std::string& ListsFolder);
    ~TPadWindow() override;

    // Each true when done; false when cancelled or failed (a failure is told through the prompts).
    // Replacing the text asks about unsaved changes first.
    bool NewFile();
    // Path is read whole first: a file that cannot be used leaves the current text as it was.
    bool OpenFile(const QString& Path);
    bool Open();
    // To the file's own path; a new file asks for one.
    bool Save();
    bool SaveAs();
    // Writes the text to Path, which becomes the file's path.
    bool SaveTo(const QString& Path);
    // The text may be replaced: it has no unsaved changes, or they were saved or let go.
    bool ConfirmDiscard();

    void SetWordWrap(bool Value);
    void SetShowNonPrinting(bool Value);
    void SetEditorFont(const QFont& Font);
    QFont EditorFont() const;
    void ChooseFont();

    TVelinEdit& Edit() noexcept { return *fEdit; }
    TPadFindBar& FindBar() noexcept { return *fFindBar; }
    // Empty for a new file.
    const QString& FilePath() const noexcept { return fPath; }
    // The highlighting language of the file ("" for none).
    QString LanguageName() const;
    // Most recent first.
    QStringList RecentFiles() const;
    // What the status bar shows.
    QString PositionText() const;
    QString EncodingText() const;
    QString LineBreakText() const;
    // Files of at least this many bytes show their loading progress.
    void SetProgressThreshold(qint64 Bytes) noexcept { fProgressThreshold = Bytes; }
    QProgressBar* LoadProgress() const noexcept { return fProgress; }

    static constexpr int MaxRecentFiles = 10;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // The menus, one function each, so that a menu's actions are added in one place.
    void BuildFileMenu();
    void BuildEditMenu();
    void BuildSearchMenu();
    void BuildViewMenu();
    // Runs an edit command of the editor from a menu, then brings the caret into view.
    void RunEditCommand(void (TVelinEdit::*Command)());
    // The edit actions enabled as the editor's state allows.
    void UpdateEditActions();
    QAction* AddAction(QMenu* Menu, const QString& Text, const QKeySequence& Keys, std::function<void()> Run);
    // With every sequence of Keys as its shortcuts.
    QAction* AddKeysAction(QMenu* Menu, const QString& Text, const QList<QKeySequence>& Keys,
                           std::function<void()> Run);
    void FillRecentMenu();
    void AddRecent(const QString& Path);
    void RemoveRecent(const QString& Path);

    // The new file's state: no path, UTF-8 without a mark, LF breaks, no language.
    void ResetFileState();
    // The language of Path's extension (none for an empty path); Reapply highlights the text again.
    void ApplyLanguage(const std::string& Path, bool Reapply);
    void UpdateTitle();
    void UpdateStatus();
    void UpdatePosition();
    QString ShownName() const;

    std::unique_ptr<TPadPrompts> fPrompts;
    QSettings& fSettings;
    app::TLanguages fLanguages;
    std::unique_ptr<TVelinEdit> fEdit;
    AnsiString fSeparators; // the editor's own delimiters, before a language adds its own
    QString fPath;          // empty for a new file
    bool fMark = false;     // the text is saved after its encoding's byte-order mark
    std::string fLanguage;  // "" for none
    qint64 fProgressThreshold = qint64(4) << 20;
    QMenu* fRecentMenu = nullptr;
    QAction* fUndoAction = nullptr;
    QAction* fRedoAction = nullptr;
    QAction* fCutAction = nullptr;
    QAction* fCopyAction = nullptr;
    QAction* fPasteAction = nullptr;
    QAction* fSelectAllAction = nullptr;
    bool fClipboardHasText = false; // as of the clipboard's last change
    TPadFindBar* fFindBar = nullptr;
    QAction* fWordWrapAction = nullptr;
    QAction* fNonPrintingAction = nullptr;
    QLabel* fPosition = nullptr;
    QLabel* fEncoding = nullptr;
    QLabel* fLineBreak = nullptr;
    QProgressBar* fProgress = nullptr;
};

} // namespace velin::pad
