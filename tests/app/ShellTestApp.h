#pragma once
// The one QApplication of a shell test binary, made on first use so that test
// discovery (which only lists the tests) needs no display.

#include <QApplication>

inline QApplication& shellTestApp()
{
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
