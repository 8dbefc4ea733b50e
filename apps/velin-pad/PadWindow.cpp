// The velin-pad main window.
#include "apps/velin-pad/PadWindow.h"

#include "apps/common/Document.h"
#include "apps/velin-pad/PadFile.h"
#include "apps/velin-pad/PadFind.h"
#include "platform/Threads.h"
#include "qt/QtConvert.h"
#include "qt/QtWindowHost.h"
#include "support/Navigator.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace velin::pad {

namespace {

// Keeps one text in an editor and ties it to a path, a byte-order mark and a language. Menu
// actions, recent files and drops lead to a few methods: those that replace the text go through
// ConfirmDiscard first, then change the editor, then the path and mark, then clear the modified
// flag, and refresh the title and status last. In the other direction the editor's change and
// caret events update the title, position and edit actions. The view setters change the editor,
// the menu tick where there is one, and the stored setting together, so the menus must exist
// before a setter runs.
const QString RecentKey = QStringLiteral("recentFiles");
const QString WordWrapKey = QStringLiteral("view/wordWrap");
const QString NonPrintingKey = QStringLiteral("view/nonPrinting");
const QString FontKey = QStringLiteral("view/font");
constexpr int ProgressSteps = 1000;

// Skips web addresses and other URLs that are no local files. Of several files dropped together
// only the first counts; an empty result means there is none, which both drag handlers test for.
QString FirstLocalFile(const QMimeData* Data) {
    if (Data == nullptr || !Data->hasUrls()) return {};
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

// The platform's keys for Key less those the editor itself takes for other commands (Ctrl with
// T, P, B, J, U, H or F, with or without Shift, and Ctrl+E): a window shortcut would take them
// from it.
QList<QKeySequence> FreeKeys(QKeySequence::StandardKey Key) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(Key);
    // Only the first key press of a sequence is looked at, as that is the one the editor would
    // lose to the shortcut.
    keys.removeIf([](const QKeySequence& Keys) {
        if (Keys.isEmpty()) return true;
        const QKeyCombination first = Keys[0];
        const Qt::KeyboardModifiers mods = first.keyboardModifiers();
        // Without Ctrl, or with Alt as well, there is no clash: F3 is kept here, while Ctrl+F goes
        // on to the switch and is removed.
        if (!mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::AltModifier)) return false;
        switch (first.key()) {
        case Qt::Key_T:
        case Qt::Key_P:
        case Qt::Key_B:
        case Qt::Key_J:
        case Qt::Key_U:
        case Qt::Key_H:
        case Qt::Key_F:
            return true;
        case Qt::Key_E:
            return !mods.testFlag(Qt::ShiftModifier);
        default:
            return false;
        }
    });
    return keys;
}

// Turns the path into bytes in the encoding the system uses for file names, as the document and
// language code take a std::string.
std::string LocalPath(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}

} // namespace

TPadWindow::TPadWindow(std::unique_ptr<TPadPrompts> Prompts, QSettings& Settings,
                       const std::string& ListsFolder)
    : fPrompts(std::move(Prompts)), fSettings(Settings), fLanguages(ListsFolder) {
    fEdit = std::make_unique<TVelinEdit>(nullptr);
    // ApplyLanguage writes this copy back to the editor, first through ResetFileState below, so it
    // has to be taken before that; an empty copy would wipe the editor's delimiters.
    fSeparators = fEdit->Separators();
    // The host follows the size Qt gives the widget, and its frame hands the focus to the editor.
    setCentralWidget(qt::QtWidget(*fEdit));
    // The bar keeps references to the editor and the prompts, so both must exist before it. As a
    // child of the window it is deleted by the base class, after those members are gone.
    fFindBar = new TPadFindBar(
        *fEdit, *fPrompts, [this](const QString& Text) { statusBar()->showMessage(Text, 5000); }, this);
    addToolBar(Qt::BottomToolBarArea, fFindBar);
    fFindBar->hide();
    setAcceptDrops(true);

    // The bar and the labels are made without a parent; addPermanentWidget gives them to the
    // status bar, which then owns them. The raw pointers here are not to be deleted.
    fProgress = new QProgressBar;
    fProgress->setRange(0, ProgressSteps);
    fProgress->setMaximumWidth(200);
    fProgress->hide();
    fPosition = new QLabel;
    fEncoding = new QLabel;
    fLineBreak = new QLabel;
    statusBar()->addPermanentWidget(fProgress);
    statusBar()->addPermanentWidget(fPosition);
    statusBar()->addPermanentWidget(fEncoding);
    statusBar()->addPermanentWidget(fLineBreak);

    // The menus come before the setters below, since SetWordWrap and SetShowNonPrinting tick
    // actions that BuildViewMenu creates.
    BuildFileMenu();
    BuildEditMenu();
    BuildSearchMenu();
    BuildViewMenu();

    // Each setter also stores its value, so a first run writes the defaults: wrapping on,
    // non-printing characters hidden, the system's fixed-width font.
    SetWordWrap(fSettings.value(WordWrapKey, true).toBool());
    SetShowNonPrinting(fSettings.value(NonPrintingKey, false).toBool());
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (const QString stored = fSettings.value(FontKey).toString(); !stored.isEmpty())
        font.fromString(stored);
    SetEditorFont(font);

    fEdit->OnSelMove = [this](TObject*) {
        UpdatePosition();
        UpdateEditActions();
    };
    fEdit->OnChange = [this](TObject*) {
        UpdateTitle();
        UpdatePosition();
        UpdateEditActions();
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Remembers whether the clipboard holds text, so that UpdateEditActions, which runs with each
    // reported caret move, need not ask the clipboard itself.
    auto clipboardChanged = [this, clipboard] {
        const QMimeData* data = clipboard->mimeData();
        fClipboardHasText = data != nullptr && data->hasText();
        UpdateEditActions();
    };
    connect(clipboard, &QClipboard::dataChanged, this, clipboardChanged);
    // dataChanged tells of later changes only, so what is on the clipboard at the start is looked
    // up by hand.
    clipboardChanged();
    Application().SetOnException(
        [this](const std::exception& E) { fPrompts->Error(this, QString::fromUtf8(E.what())); });

    // The modified flag is cleared after the text and its state are set, whatever those steps did
    // to it, and before UpdateTitle reads it.
    fEdit->Clear();
    ResetFileState();
    fEdit->SetModified(false);
    UpdateTitle();
    UpdateStatus();
    resize(900, 650);
}

// The members are destroyed before the base class drops the connections and child widgets, so
// everything that calls back into this window is cut off first. Otherwise an event arriving during
// the teardown could reach an editor that is already gone.
TPadWindow::~TPadWindow() {
    Application().SetOnException(nullptr);
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    fEdit->OnSelMove = nullptr;
    fEdit->OnChange = nullptr;
}

// The action belongs to Menu, so clearing that menu deletes it. Run is moved into the connection
// and called through qt::Guarded, the wrapper used for closing and dropping too. With empty Keys
// the action gets no shortcut.
QAction* TPadWindow::AddAction(QMenu* Menu, const QString& Text, const QKeySequence& Keys,
                               std::function<void()> Run) {
    QAction* action = Menu->addAction(Text);
    if (!Keys.isEmpty()) action->setShortcut(Keys);
    connect(action, &QAction::triggered, this, [Run = std::move(Run)] { qt::Guarded(Run); });
    return action;
}

QAction* TPadWindow::AddKeysAction(QMenu* Menu, const QString& Text, const QList<QKeySequence>& Keys,
                                   std::function<void()> Run) {
    // AddAction takes a single sequence, so it is given none and the whole list is set afterwards.
    // An empty list leaves an action that is reached through the menu alone.
    QAction* action = AddAction(Menu, Text, QKeySequence(), std::move(Run));
    action->setShortcuts(Keys);
    return action;
}

void TPadWindow::BuildFileMenu() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&File"));
    AddAction(menu, QStringLiteral("&New"), QKeySequence::New, [this] { NewFile(); });
    AddAction(menu, QStringLiteral("&Open..."), QKeySequence::Open, [this] { Open(); });
    fRecentMenu = menu->addMenu(QStringLiteral("Open &Recent"));
    FillRecentMenu();
    AddAction(menu, QStringLiteral("&Save"), QKeySequence::Save, [this] { Save(); });
    AddAction(menu, QStringLiteral("Save &As..."), QKeySequence::SaveAs, [this] { SaveAs(); });
    menu->addSeparator();
    // Goes through closeEvent, and so through the question about unsaved changes, rather than
    // ending the application directly.
    AddAction(menu, QStringLiteral("&Quit"), QKeySequence::Quit, [this] { close(); });
}

// The editor takes these keys too, for the same commands: as window shortcuts they reach the
// action only, never the editor as well.
void TPadWindow::BuildEditMenu() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The helper captures by reference because it is used only within this function; the inner
    // lambda copies Command, as it runs long after the helper has returned.
    auto add = [&](const QString& Text, QKeySequence::StandardKey Keys, void (TVelinEdit::*Command)(),
                   const char* Name) {
        QAction* action = AddKeysAction(menu, Text, QKeySequence::keyBindings(Keys),
                                        [this, Command] { RunEditCommand(Command); });
        action->setObjectName(QString::fromLatin1(Name));
        return action;
    };
    fUndoAction = add(QStringLiteral("&Undo"), QKeySequence::Undo, &TVelinEdit::Undo, "editUndo");
    fRedoAction = add(QStringLiteral("&Redo"), QKeySequence::Redo, &TVelinEdit::Redo, "editRedo");
    menu->addSeparator();
    fCutAction = add(QStringLiteral("Cu&t"), QKeySequence::Cut, &TVelinEdit::CutToClipboard, "editCut");
    fCopyAction = add(QStringLiteral("&Copy"), QKeySequence::Copy, &TVelinEdit::CopyToClipboard, "editCopy");
    fPasteAction =
        add(QStringLiteral("&Paste"), QKeySequence::Paste, &TVelinEdit::PasteFromClipboard, "editPaste");
    menu->addSeparator();
    fSelectAllAction =
        add(QStringLiteral("Select &All"), QKeySequence::SelectAll, &TVelinEdit::SelectAll, "editSelectAll");
    // A selection set by a program is reported with the next caret move only.
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateEditActions(); });
}

void TPadWindow::BuildSearchMenu() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Search"));
    // Where the platform's only key for finding is Ctrl+F, FreeKeys returns an empty list: the
    // menu item then has no shortcut and Ctrl+F stays with the editor.
    AddKeysAction(menu, QStringLiteral("&Find..."), FreeKeys(QKeySequence::Find), [this] {
        fFindBar->Open(false);
    })->setObjectName(QStringLiteral("searchFind"));
    AddKeysAction(menu, QStringLiteral("Find &Next"), FreeKeys(QKeySequence::FindNext), [this] {
        fFindBar->Find(true);
    })->setObjectName(QStringLiteral("searchNext"));
    AddKeysAction(menu, QStringLiteral("Find &Previous"), FreeKeys(QKeySequence::FindPrevious), [this] {
        fFindBar->Find(false);
    })->setObjectName(QStringLiteral("searchPrevious"));
    AddKeysAction(menu, QStringLiteral("&Replace..."), FreeKeys(QKeySequence::Replace), [this] {
        fFindBar->Open(true);
    })->setObjectName(QStringLiteral("searchReplace"));
}

void TPadWindow::RunEditCommand(void (TVelinEdit::*Command)()) {
    TVelinEdit& edit = *fEdit;
    (edit.*Command)();
    edit.ScrollInView();
    // Refreshed directly, since a selection set by a command, as by Select All, is not reported
    // until the caret next moves.
    UpdateEditActions();
}

void TPadWindow::UpdateEditActions() {
    // Null until BuildEditMenu has run; the other five actions are missing then as well.
    if (fUndoAction == nullptr) return;
    const TVelinEdit& edit = *fEdit;
    fUndoAction->setEnabled(edit.CanUndo());
    fRedoAction->setEnabled(edit.CanRedo());
    fCutAction->setEnabled(edit.CanCut());
    fCopyAction->setEnabled(edit.CanCopy());
    // Paste needs both an editor that takes it and text on the clipboard, the latter as last noted
    // by the clipboard handler.
    fPasteAction->setEnabled(edit.CanPaste() && fClipboardHasText);
    fSelectAllAction->setEnabled(edit.CanSelectAll());
}

void TPadWindow::BuildViewMenu() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&View"));
    // Qt flips a checkable action before it emits triggered, so isChecked already gives the new
    // value. The setChecked in SetWordWrap does not emit triggered, so the two do not call each
    // other in a loop. The same holds for the non-printing characters below.
    fWordWrapAction = AddAction(menu, QStringLiteral("&Word Wrap"), {},
                                [this] { SetWordWrap(fWordWrapAction->isChecked()); });
    fWordWrapAction->setCheckable(true);
    fNonPrintingAction = AddAction(menu, QStringLiteral("&Non-printing Characters"), {},
                                   [this] { SetShowNonPrinting(fNonPrintingAction->isChecked()); });
    fNonPrintingAction->setCheckable(true);
    AddAction(menu, QStringLiteral("&Font..."), {}, [this] { ChooseFont(); });
}

void TPadWindow::FillRecentMenu() {
    // Deletes the old entries, so the list is rebuilt from the settings each time and no pointer
    // to an entry may be kept.
    fRecentMenu->clear();
    const QStringList recent = RecentFiles();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent[i];
        // A first entry for /tmp/notes.txt reads "1 notes.txt" with 1 as its access key; the full
        // path is shown in the tips. The lambda holds its own copy of the path.
        QAction* action =
            AddAction(fRecentMenu, QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()), {},
                      [this, path] { OpenFile(path); });
        action->setToolTip(path);
        action->setStatusTip(path);
    }
    if (recent.isEmpty()) fRecentMenu->addAction(QStringLiteral("(none)"))->setEnabled(false);
    fRecentMenu->addSeparator();
    AddAction(fRecentMenu, QStringLiteral("&Clear the List"), {}, [this] {
        fSettings.setValue(RecentKey, QStringList());
        FillRecentMenu();
    })->setEnabled(!recent.isEmpty());
}

QStringList TPadWindow::RecentFiles() const {
    return fSettings.value(RecentKey).toStringList();
}

void TPadWindow::AddRecent(const QString& Path) {
    QStringList recent = RecentFiles();
    // Taken out before it is put in front, so a path is listed once: with a, b, c stored, opening
    // b gives b, a, c. Paths are compared as text, so callers pass the absolute form.
    recent.removeAll(Path);
    recent.prepend(Path);
    while (recent.size() > MaxRecentFiles) recent.removeLast();
    fSettings.setValue(RecentKey, recent);
    FillRecentMenu();
}

void TPadWindow::RemoveRecent(const QString& Path) {
    QStringList recent = RecentFiles();
    // A path that was not listed changes nothing, so neither the settings nor the menu are
    // touched.
    if (recent.removeAll(Path) == 0) return;
    fSettings.setValue(RecentKey, recent);
    FillRecentMenu();
}

// Leaves the text and the modified flag alone: callers clear the text before, and clear the flag
// and refresh the title and status after.
void TPadWindow::ResetFileState() {
    fPath.clear();
    fMark = false;
    fEdit->SetEncoding(TEncoding::UTF8());
    fEdit->SetLineBreak(vbLF);
    ApplyLanguage({}, true);
}

// A language list that fails to load is reported and then treated as no language, so the file can
// still be opened or saved, just without highlighting.
void TPadWindow::ApplyLanguage(const std::string& Path, bool Reapply) {
    std::shared_ptr<const app::TLanguage> language;
    if (!Path.empty()) {
        try {
            language = fLanguages.ForFile(Path);
        } catch (const std::exception& e) {
            fPrompts->Error(this, QString::fromUtf8(e.what()));
        }
    }
    TVelinEdit& edit = *fEdit;
    // Back to the editor's own delimiters first, so that those added by the previous language do
    // not carry over into the next.
    edit.SetSeparators(fSeparators);
    if (language) {
        language->ApplyTo(edit);
    } else {
        edit.Keywords()->Clear();
        edit.StartStopKeys()->Clear();
    }
    fLanguage = language ? language->Name : std::string();
    // Left out when OpenFile calls, as the text to be highlighted is loaded only afterwards.
    if (Reapply) edit.ReApplyKeywords();
}

QString TPadWindow::LanguageName() const {
    return QString::fromStdString(fLanguage);
}

bool TPadWindow::ConfirmDiscard() {
    if (!fEdit->Modified()) return true;
    switch (fPrompts->AskUnsaved(this, ShownName())) {
    case TUnsavedAnswer::Save:
        // Save's own result decides: a cancelled Save As or a failed write returns false, and the
        // text is not replaced.
        return Save();
    case TUnsavedAnswer::Discard:
        return true;
    case TUnsavedAnswer::Cancel:
        break;
    }
    return false;
}

bool TPadWindow::NewFile() {
    if (!ConfirmDiscard()) return false;
    fEdit->Clear();
    ResetFileState();
    fEdit->SetModified(false);
    UpdateTitle();
    UpdateStatus();
    return true;
}

bool TPadWindow::Open() {
    // Starts in the folder of the current file, or in the working directory for a new one. The
    // question about unsaved changes follows in OpenFile, so cancelling the file dialog does not
    // raise it.
    const QString folder = fPath.isEmpty() ? QDir::currentPath() : QFileInfo(fPath).absolutePath();
    const QString path = fPrompts->OpenPath(this, folder);
    return !path.isEmpty() && OpenFile(path);
}

bool TPadWindow::OpenFile(const QString& Path) {
    if (!ConfirmDiscard()) return false;
    const std::string path = LocalPath(Path);
    std::unique_ptr<app::TDocument> document;
    try {
        // Done before anything in the editor or the window changes, so a failure here can simply
        // return.
        document = std::make_unique<app::TDocument>(path);
    } catch (const std::exception& e) {
        fPrompts->Error(this, QString::fromUtf8(e.what()));
        // A file that is gone leaves the recent list; one that exists but cannot be read stays
        // there. The absolute form matches what AddRecent stored.
        if (!QFileInfo::exists(Path)) RemoveRecent(QFileInfo(Path).absoluteFilePath());
        return false;
    }

    TVelinEdit& edit = *fEdit;
    app::TFractionEvent progress;
    // By default the bar appears from 4 << 20 = 4194304 bytes on. Below that, progress stays an
    // empty function.
    if (document->ByteCount() >= fProgressThreshold) {
        fProgress->setValue(0);
        fProgress->show();
        // Painted at once rather than through the event loop, which would let the editor paint
        // a text still being loaded.
        progress = [this](double Fraction) {
            // The bar counts in whole steps, so a Fraction of 0.2567 gives 256.7 and is cut to
            // step 256 of 1000.
            fProgress->setValue(int(Fraction * ProgressSteps));
            fProgress->repaint();
        };
    }
    // The language has to be in place before the text comes in, hence no reapplying here.
    ApplyLanguage(path, false);
    edit.SetLineBreak(vbLF); // kept for a text without breaks
    try {
        document->LoadInto(edit, progress);
    } catch (const std::exception& e) {
        // Unlike a failed read above, a failed load may leave part of the text in the editor and
        // the old text is not brought back, so the window falls back to an empty new file before
        // telling the error.
        fProgress->hide();
        edit.Clear();
        ResetFileState();
        edit.SetModified(false);
        UpdateTitle();
        UpdateStatus();
        fPrompts->Error(this, QString::fromUtf8(e.what()));
        return false;
    }
    fProgress->hide();
    // The path and mark are taken over only once the load has succeeded.
    fPath = QFileInfo(Path).absoluteFilePath();
    fMark = document->ByteOrderMark();
    edit.SetModified(false);
    AddRecent(fPath);
    const std::string& breaks = document->LineBreakKind();
    if (edit.LoadTruncated()) {
        // Saved over its source, the text would lose all that follows the zero character.
        fPrompts->Error(this, QStringLiteral("%1: the text ends at a zero character; what follows it is not "
                                             "loaded, and saving asks for a new name")
                                  .arg(fPath));
        // With no path, Save turns into Save As and the title shows Untitled. The recent list
        // keeps the file, which was added above.
        fPath.clear();
    } else if (breaks.rfind("mixed", 0) == 0) {
        // substr(6) skips the word "mixed" and the one character after it, leaving the details for
        // the message.
        statusBar()->showMessage(QStringLiteral("Mixed line breaks, %1; saving writes %2 throughout")
                                     .arg(QString::fromStdString(breaks.substr(6)), LineBreakText()));
    }
    UpdateTitle();
    UpdateStatus();
    return true;
}

bool TPadWindow::Save() {
    if (fPath.isEmpty()) return SaveAs();
    return SaveTo(fPath);
}

bool TPadWindow::SaveAs() {
    const QString suggested =
        fPath.isEmpty() ? QDir::current().filePath(QStringLiteral("untitled.txt")) : fPath;
    const QString path = fPrompts->SavePath(this, suggested);
    return !path.isEmpty() && SaveTo(path);
}

bool TPadWindow::SaveTo(const QString& Path) {
    try {
        // On an exception the path, the language and the modified flag stay as they were, so the
        // text still counts as unsaved.
        SaveText(*fEdit, Path, fMark);
    } catch (const std::exception& e) {
        fPrompts->Error(this, QStringLiteral("Not saved: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    const QString path = QFileInfo(Path).absoluteFilePath();
    fEdit->SetModified(false);
    // Saving to the same file skips this. A new name may mean another language, so going from
    // notes.txt to notes.cpp picks the language afresh and highlights the text already loaded.
    if (path != fPath) {
        fPath = path;
        ApplyLanguage(LocalPath(path), true);
        AddRecent(path);
    }
    UpdateTitle();
    UpdateStatus();
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(path), 5000);
    return true;
}

void TPadWindow::SetWordWrap(bool Value) {
    fEdit->SetWordWrap(Value);
    fWordWrapAction->setChecked(Value);
    fSettings.setValue(WordWrapKey, Value);
}

void TPadWindow::SetShowNonPrinting(bool Value) {
    fEdit->SetShowNonPrintChars(Value ? TveNonPrintChars{veNPSpace, veNPTab, veNPReturn}
                                      : TveNonPrintChars{});
    fNonPrintingAction->setChecked(Value);
    fSettings.setValue(NonPrintingKey, Value);
}

void TPadWindow::SetEditorFont(const QFont& Font) {
    TFont& font = fEdit->Font();
    font.SetName(qt::FromQString(Font.family()));
    // Rounded to whole points and at least 1: 10.5 becomes 11 and 0.4 becomes 1. A font sized in
    // pixels reports a point size of -1, and its pixel size is then passed as a negative height.
    if (Font.pointSizeF() > 0)
        font.SetSize(std::max(1, qRound(Font.pointSizeF())));
    else if (Font.pixelSize() > 0)
        font.SetHeight(-Font.pixelSize());
    TFontStyles style;
    style.Set(fsBold, Font.bold()).Set(fsItalic, Font.italic());
    style.Set(fsUnderline, Font.underline()).Set(fsStrikeOut, Font.strikeOut());
    font.SetStyle(style);
    // Stores the font as read back from the editor, in whole points, not Font as it was passed in.
    fSettings.setValue(FontKey, EditorFont().toString());
}

QFont TPadWindow::EditorFont() const {
    const TFont& font = fEdit->Font();
    QFont result(qt::ToQString(font.Name()));
    // Qt accepts only point sizes above zero.
    result.setPointSize(std::max(1, font.Size()));
    result.setBold(font.Style().Contains(fsBold));
    result.setItalic(font.Style().Contains(fsItalic));
    result.setUnderline(font.Style().Contains(fsUnderline));
    result.setStrikeOut(font.Style().Contains(fsStrikeOut));
    return result;
}

void TPadWindow::ChooseFont() {
    if (const auto font = fPrompts->ChooseFont(this, EditorFont())) SetEditorFont(*font);
}

QString TPadWindow::ShownName() const {
    return fPath.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(fPath).fileName();
}

void TPadWindow::UpdateTitle() {
    // Qt shows the [*] as an asterisk while the window is marked modified and as nothing
    // otherwise, so an edited notes.txt reads "notes.txt* - velin-pad".
    setWindowTitle(QStringLiteral("%1[*] - velin-pad").arg(ShownName()));
    setWindowModified(fEdit->Modified());
}

// The only place that sets the encoding and line-break labels, so code that changes either has to
// call it; the editor's events refresh just the position and the actions.
void TPadWindow::UpdateStatus() {
    fEncoding->setText(EncodingText());
    fLineBreak->setText(LineBreakText());
    UpdatePosition();
    UpdateEditActions();
}

void TPadWindow::UpdatePosition() {
    fPosition->setText(PositionText());
}

QString TPadWindow::PositionText() const {
    TVelinNavigator caret(nullptr);
    caret.SetVEdit(fEdit.get());
    caret.SetPos(fEdit->SelStart());
    return QStringLiteral("Line %1, Column %2").arg(caret.ParNumber() + 1).arg(caret.ParOffset() + 1);
}

QString TPadWindow::EncodingText() const {
    return QString::fromStdString(app::EncodingName(fEdit->Encoding(), fMark));
}

QString TPadWindow::LineBreakText() const {
    switch (fEdit->LineBreak()) {
    case vbCRLF:
        return QStringLiteral("CR LF");
    case vbLFCR:
        return QStringLiteral("LF CR");
    case vbCR:
        return QStringLiteral("CR");
    case vbLF:
        break;
    }
    return QStringLiteral("LF");
}

void TPadWindow::closeEvent(QCloseEvent* Event) {
    // Starts as false, so if ConfirmDiscard does not get as far as an answer, the event is ignored
    // and the window stays open with its text.
    bool close = false;
    qt::Guarded([&] { close = ConfirmDiscard(); });
    if (close)
        Event->accept();
    else
        Event->ignore();
}

void TPadWindow::dragEnterEvent(QDragEnterEvent* Event) {
    // Without this acceptance Qt sends no drop event, so a drag that carries no local file is
    // refused from the start.
    if (!FirstLocalFile(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TPadWindow::dropEvent(QDropEvent* Event) {
    // Copied out now, because the event's data is no longer there when the timer fires.
    const QString path = FirstLocalFile(Event->mimeData());
    if (path.isEmpty()) return;
    Event->acceptProposedAction();
    // Opened once the drop is over: the unsaved-changes prompt must not run inside it.
    QTimer::singleShot(0, this, [this, path] { qt::Guarded([&] { OpenFile(path); }); });
}

} // namespace velin::pad
