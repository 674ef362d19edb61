#include "app/ShellApplication.h"

#include <new>

ShellApplication::ShellApplication(int& argc, char** argv) : QApplication(argc, argv) {}

ShellApplication* ShellApplication::instance()
{
    return qobject_cast<ShellApplication*>(QCoreApplication::instance());
}

bool ShellApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        try {
            QMetaObject::invokeMethod(this, &ShellApplication::shortOfMemory, Qt::QueuedConnection);
        } catch (const std::bad_alloc&) {
            // Not even the notice could be queued; the event is dropped all the same.
        }
        return false;
    }
}
