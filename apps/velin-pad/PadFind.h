// The find and replace bar of velin-pad: the text to find and its replacement, match case and
// whole words, find next and previous (wrapping round the text), replace and replace all.
#pragma once

#include <QString>
#include <QToolBar>

#include <functional>

class QCheckBox;
class QLineEdit;

namespace velin {
class TVelinEdit;
}

namespace velin::pad {

class TPadPrompts;

class TPadFindBar : public QToolBar {
public:
    // Searches Edit; a search that finds nothing is told through Prompts, passing remarks (the
    // search went round, how many were replaced) through Status.
    TPadFindBar(TVelinEdit& Edit, TPadPrompts& Prompts, std::function<void(const QString&)> Status,
                QWidget* Parent);

    // Shows the bar with the focus in the find field (the replace field with Replace), the
    // editor's selection as the text to find when it is one line.
    void Open(bool Replace);
    void Close();

    QString FindText() const;
    void SetFindText(const QString& Text);
    QString ReplaceText() const;
    void SetReplaceText(const QString& Text);
    bool MatchCase() const;
    void SetMatchCase(bool Value);
    bool WholeWords() const;
    void SetWholeWords(bool Value);

    // Selects the next (Forward) or previous occurrence after or before the selection, going
    // round the text's end once; false, the selection kept and the prompt told, when there is none.
    // An empty find text opens the bar instead.
    bool Find(bool Forward);
    // Replaces the selection when it is an occurrence, then selects the next one. True when a
    // replacement was made.
    bool Replace();
    // Replaces every occurrence in the text as one undo step; returns how many.
    int ReplaceAll();

private:
    // The editor's search from the caret (or from the text's start or end with Global).
    bool FindFrom(bool Forward, bool Global);

    TVelinEdit& fEdit;
    TPadPrompts& fPrompts;
    std::function<void(const QString&)> fStatus;
    QLineEdit* fFind = nullptr;
    QLineEdit* fReplace = nullptr;
    QCheckBox* fMatchCase = nullptr;
    QCheckBox* fWholeWords = nullptr;
};

} // namespace velin::pad
