// The QApplication and the Qt back end every Qt test runs on (offscreen platform).
#pragma once

#include "qt/QtBackEnd.h"

#include <QApplication>

namespace velin::qt::test {

inline TQtBackEnd& QtBackEnd() {
    static int argc = 1;
    static char name[] = "test_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // kept to the end of the process
    (void)app;
    return InstallQtBackEnd();
}

} // namespace velin::qt::test
