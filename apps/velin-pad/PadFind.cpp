// The find and replace bar over TVelinEdit::FindTxt and SelText.
#include "apps/velin-pad/PadFind.h"

#include "apps/velin-pad/PadPrompts.h"
#include "editor/VelinEdit.h"
#include "qt/QtConvert.h"
#include "qt/QtWindowHost.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include <algorithm>

namespace velin::pad {

namespace {

// The selection's ends in text order, and how to put it back as it was.
struct TSelection {
    int32_t Caret, Anchor;
    explicit TSelection(TVelinEdit& Edit)
        : Caret(Edit.SelStart()), Anchor(Edit.SelStart() + Edit.SelLength()) {}
    int32_t Low() const { return std::min(Caret, Anchor); }
    int32_t High() const { return std::max(Caret, Anchor); }
    void Restore(TVelinEdit& Edit) const {
        Edit.SetSelStart(Caret);
        Edit.SetSelLength(Anchor - Caret);
        Edit.UpdateCaret(false); // reports the selection as it is again
    }
};

// The update-lock depth for a group of records that undo as one. Undo takes together the
// records of neighbouring groups made at the same depth, so the depth is one the record before
// does not have.
int GroupDepth(const TVelinEdit& Edit) {
    const int32_t level = Edit.UndoLevel();
    const int32_t depth = Edit.LockedCount() + 1;
    return level > 0 && Edit.UndoList(level - 1).LockCount == depth ? 2 : 1;
}

} // namespace

TPadFindBar::TPadFindBar(TVelinEdit& Edit, TPadPrompts& Prompts, std::function<void(const QString&)> Status,
                         QWidget* Parent)
    : QToolBar(QStringLiteral("Find"), Parent), fEdit(Edit), fPrompts(Prompts), fStatus(std::move(Status)) {
    setObjectName(QStringLiteral("findBar"));
    setMovable(false);
    setFloatable(false);
    fFind = new QLineEdit;
    fFind->setPlaceholderText(QStringLiteral("Find"));
    fFind->setClearButtonEnabled(true);
    fReplace = new QLineEdit;
    fReplace->setPlaceholderText(QStringLiteral("Replace with"));
    fMatchCase = new QCheckBox(QStringLiteral("Match &case"));
    fWholeWords = new QCheckBox(QStringLiteral("&Whole words"));
    addWidget(fFind);
    addAction(QStringLiteral("Next"), this, [this] { qt::Guarded([&] { Find(true); }); });
    addAction(QStringLiteral("Previous"), this, [this] { qt::Guarded([&] { Find(false); }); });
    addWidget(fMatchCase);
    addWidget(fWholeWords);
    addSeparator();
    addWidget(fReplace);
    addAction(QStringLiteral("Replace"), this, [this] { qt::Guarded([&] { Replace(); }); });
    addAction(QStringLiteral("Replace All"), this, [this] { qt::Guarded([&] { ReplaceAll(); }); });
    addSeparator();
    addAction(QStringLiteral("Close"), this, [this] { Close(); });

    // Shift+Return searches backwards.
    connect(fFind, &QLineEdit::returnPressed, this, [this] {
        const bool back = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
        qt::Guarded([&] { Find(!back); });
    });
    connect(fReplace, &QLineEdit::returnPressed, this, [this] { qt::Guarded([&] { Replace(); }); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { Close(); });
}

void TPadFindBar::Open(bool Replace) {
    if (fEdit.SelLength() != 0) {
        const QString selected = qt::ToQString(fEdit.SelText());
        if (!selected.contains(QLatin1Char('\r')) && !selected.contains(QLatin1Char('\n')))
            fFind->setText(selected);
    }
    show();
    QLineEdit* field = Replace && !fFind->text().isEmpty() ? fReplace : fFind;
    field->setFocus();
    field->selectAll();
}

void TPadFindBar::Close() {
    hide();
    qt::QtHost(fEdit).ClientWidget()->setFocus();
}

QString TPadFindBar::FindText() const {
    return fFind->text();
}
void TPadFindBar::SetFindText(const QString& Text) {
    fFind->setText(Text);
}
QString TPadFindBar::ReplaceText() const {
    return fReplace->text();
}
void TPadFindBar::SetReplaceText(const QString& Text) {
    fReplace->setText(Text);
}
bool TPadFindBar::MatchCase() const {
    return fMatchCase->isChecked();
}
void TPadFindBar::SetMatchCase(bool Value) {
    fMatchCase->setChecked(Value);
}
bool TPadFindBar::WholeWords() const {
    return fWholeWords->isChecked();
}
void TPadFindBar::SetWholeWords(bool Value) {
    fWholeWords->setChecked(Value);
}

bool TPadFindBar::FindFrom(bool Forward, bool Global) {
    return fEdit.FindTxt(qt::FromQString(fFind->text()), Forward, MatchCase(), WholeWords(), Global);
}

bool TPadFindBar::Find(bool Forward) {
    if (fFind->text().isEmpty()) {
        Open(false);
        return false;
    }
    // The editor searches from the caret: from the selection's far end, so that an occurrence
    // found going one way is passed over going the other.
    const TSelection old(fEdit);
    fEdit.SetSelStart(Forward ? old.High() : old.Low());
    bool found = FindFrom(Forward, false);
    if (!found) {
        found = FindFrom(Forward, true);
        if (found && fStatus)
            fStatus(Forward ? QStringLiteral("Passed the end of the text, continued from its start")
                            : QStringLiteral("Passed the start of the text, continued from its end"));
    }
    if (!found) {
        old.Restore(fEdit);
        fPrompts.NotFound(this, fFind->text());
        return false;
    }
    fEdit.ScrollInView();
    return true;
}

bool TPadFindBar::Replace() {
    if (fFind->text().isEmpty()) {
        Open(true);
        return false;
    }
    const TSelection old(fEdit);
    bool replaced = false;
    if (old.High() > old.Low()) {
        // The selection is an occurrence when the editor's own search, from its start, finds just it.
        fEdit.SetSelStart(old.Low());
        if (FindFrom(true, false) && TSelection(fEdit).Low() == old.Low() &&
            TSelection(fEdit).High() == old.High()) {
            fEdit.SetSelText(qt::FromQString(fReplace->text()));
            replaced = true;
        } else {
            old.Restore(fEdit);
        }
    }
    Find(true);
    return replaced;
}

int TPadFindBar::ReplaceAll() {
    if (fFind->text().isEmpty()) {
        Open(true);
        return 0;
    }
    const UnicodeString replacement = qt::FromQString(fReplace->text());
    int count = 0;
    const int depth = GroupDepth(fEdit);
    for (int i = 0; i < depth; ++i) fEdit.BeginUpdate();
    try {
        // Each search starts after the text just put in, which the replacement's own occurrences
        // therefore never feed.
        for (bool found = FindFrom(true, true); found; found = FindFrom(true, false)) {
            fEdit.SetSelText(replacement);
            ++count;
        }
    } catch (...) {
        for (int i = 0; i < depth; ++i) fEdit.EndUpdate();
        throw;
    }
    for (int i = 0; i < depth; ++i) fEdit.EndUpdate();
    if (count == 0) {
        fPrompts.NotFound(this, fFind->text());
        return 0;
    }
    fEdit.ScrollInView();
    if (fStatus) fStatus(QStringLiteral("Replaced %1 occurrence(s)").arg(count));
    return count;
}

} // namespace velin::pad
