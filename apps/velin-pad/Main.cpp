// velin-pad: the editor application on the Qt back end.
#include "apps/common/Languages.h"
#include "apps/velin-pad/PadWindow.h"
#include "qt/QtBackEnd.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include <cstdio>

// Sets up Qt, reads the command line, then builds and shows the window and runs the event loop,
// whose result is the exit code. More than one file ends it with 2 before a window is made.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The names must be set before QSettings is made, as its default constructor finds the store
    // by them.
    QApplication::setApplicationName(QStringLiteral("velin-pad"));
    QApplication::setOrganizationName(QStringLiteral("velin"));
    QApplication::setApplicationVersion(QStringLiteral(VELIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A text editor with C/C++ highlighting."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The file to open."),
                                 QStringLiteral("[file]"));
    // Ends the program itself for help, version and unknown options.
    parser.process(app);
    if (parser.positionalArguments().size() > 1) {
        fputs("velin-pad: one file at most\n", stderr);
        return 2;
    }

    velin::qt::InstallQtBackEnd();
    // Declared before the window, so it is destroyed after it.
    QSettings settings;
    velin::pad::TPadWindow window(velin::pad::DialogPrompts(), settings, velin::app::FindListsFolder());
    window.show();
    if (!parser.positionalArguments().isEmpty()) window.OpenFile(parser.positionalArguments().front());
    window.Edit().SetFocus();
    return app.exec();
}
