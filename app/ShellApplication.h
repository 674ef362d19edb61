#pragma once
// The program's QApplication. An exception may not leave a Qt event
// handler (Qt ends the program then); memory that cannot be had in the
// painting or the handling of any window's event is caught here instead, the
// event counts as not handled, and shortOfMemory() tells the main window,
// which says so once. The work the user has open stays as it was.

#include <QApplication>

class ShellApplication : public QApplication {
    Q_OBJECT
public:
    ShellApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The program's application object, or null when another one runs.
    static ShellApplication* instance();

signals:
    // Queued: raised after the event that ran out of memory has ended.
    void shortOfMemory();
};
