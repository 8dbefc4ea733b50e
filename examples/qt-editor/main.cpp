// A Qt program showing a Velin editor in a window: keywords in bold navy, comments in italic grey.
#include "editor/VelinEdit.h"
#include "qt/QtBackEnd.h"

#include <QApplication>
#include <QTimer>

using namespace velin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qt::InstallQtBackEnd(); // after the QApplication, before any control

    TVelinEdit edit(nullptr);
    edit.SetBounds(100, 100, 480, 320); // a control without a parent is a top-level window
    edit.Font().SetName(u"DejaVu Sans Mono");
    edit.Font().SetHeight(-14);
    for (const char16_t* word : {u"int", u"return", u"if", u"else", u"for", u"while"})
        edit.Keywords()->AddKeyWord(word, TWordOptions{woWholeWordsOnly, woMatchCase},
                                    TVelinFontStyles{vfsBold}, 1, 0, clNone, clNavy);
    edit.StartStopKeys()->AddStartStopKey(u"//", u"", TWordOptions{}, TVelinFontStyles{vfsItalic}, 2, 0,
                                          clNone, clGray, true);
    edit.StartStopKeys()->AddStartStopKey(u"/*", u"*/", TWordOptions{}, TVelinFontStyles{vfsItalic}, 2, 0,
                                          clNone, clGray, false);
    edit.SetText(u"// Type here.\r\nint twice(int x) {\r\n    return 2 * x; /* doubled */\r\n}");
    edit.ReApplyKeywords();
    edit.DoDynParse(0, edit.ParagraphCount() - 1, false);

    QWidget* window = qt::QtWidget(edit);
    window->setWindowTitle(QStringLiteral("Velin"));
    window->show();
    edit.SetFocus();

    // Without a display (the test run's offscreen platform) the window shows once and the program ends.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
