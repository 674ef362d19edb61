// The program's application object: Qt's painting hands pieces of large
// images to its thread pool and waits for them, so a pool thread that could
// not be started (memory used up by a run) would stop the window painting
// for ever. The pool's threads are started with the application and stay.

#include <unistd.h>

#include <fstream>
#include <string>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "tests/app/ShellTestApp.h"

namespace {

long threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

void paintLargeImages()
{
    // Large enough that Qt splits each of these over its pool.
    QImage image(2048, 2048, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    const QImage converted = image.convertToFormat(QImage::Format_RGB888);
    const QImage scaled = image.scaled(1500, 1300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(2048, 2048, QImage::Format_RGB32);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, 2000, 1900), scaled);
    for (int i = 0; i < 2000; i += 7) painter.drawLine(0, i, 2047, 2047 - i);
    painter.end();
    ASSERT_FALSE(converted.isNull());
}

// Qt retires a pool thread after 30 s without work and starts a new one for
// the next piece; after a long run that took the memory, that start fails.
TEST(ShellApplication, PaintingAfterALongIdleTimeStartsNoThread)
{
    shellTestApp();
    paintLargeImages();
    const long before = threadsOfThisProcess();
    ASSERT_GT(before, 0);
    sleep(32);
    EXPECT_EQ(threadsOfThisProcess(), before) << "threads retired while idle";
    paintLargeImages();
    EXPECT_EQ(threadsOfThisProcess(), before);
}

}  // namespace
