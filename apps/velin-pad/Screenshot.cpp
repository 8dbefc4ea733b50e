// Renders the velin-pad window, a highlighted C sample open and a word found, to a PNG file: the
// picture the README shows. Run on the offscreen platform by the pad-screenshot target.
#include "apps/velin-pad/PadFind.h"
#include "apps/velin-pad/PadWindow.h"
#include "qt/QtBackEnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) {
        fputs("usage: velin-pad-screenshot OUT.png SAMPLE LISTS-FOLDER\n", stderr);
        return 2;
    }
    velin::qt::InstallQtBackEnd();
    // Settings of its own: the picture never depends on the user's choices.
    QTemporaryDir settingsDir;
    QSettings settings(settingsDir.filePath(QStringLiteral("pad.ini")), QSettings::IniFormat);
    velin::pad::TPadWindow window(velin::pad::DialogPrompts(), settings, args[3].toStdString());
    window.resize(800, 500);
    window.show();
    if (!window.OpenFile(args[2])) return 1;
    window.FindBar().Open(false);
    window.FindBar().SetFindText(QStringLiteral("vowels"));
    window.FindBar().Find(true);
    // The editor shows its selection while it has the focus.
    window.activateWindow();
    window.Edit().SetFocus();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window.grab().save(args[1], "PNG")) {
        fprintf(stderr, "velin-pad-screenshot: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
