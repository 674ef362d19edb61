#include "app/ShellApplication.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Enough for Qt's image conversions and scaling, which split large images
// over the pool; the renderer has threads of its own.
constexpr int kPaintThreads = 4;

// Qt's painting waits for every piece of an image it handed to the global
// thread pool, and a pool thread that cannot be started (no memory for its
// stack after a run took it all) leaves that wait without end: the window
// never paints again. So the pool's threads are all started here, while
// memory is plenty, and never retire: later work always finds a thread
// waiting and never starts one.
void startPaintThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::clamp(QThread::idealThreadCount(), 1, kPaintThreads);
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until all have started, so that each runs
    // on a thread of its own; a thread that starts late finds the state alive.
    struct Start {
        QSemaphore started, go;
    };
    auto start = std::make_shared<Start>();
    for (int i = 0; i < threads; ++i)
        pool->start([start] {
            start->started.release();
            start->go.acquire();
        });
    start->started.tryAcquire(threads, 10000);
    start->go.release(threads);
}

}  // namespace

ShellApplication::ShellApplication(int& argc, char** argv) : QApplication(argc, argv) { startPaintThreads(); }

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
