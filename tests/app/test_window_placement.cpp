// Where the main window opens: the default on the first start and wherever
// the stored placement could not be seen, the stored one otherwise.

#include <optional>

#include <gtest/gtest.h>

#include "app/WindowPlacement.h"

namespace {

// A readable form of the rectangle, so a mismatch reports the position and size in plain numbers.
std::string describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

}  // namespace

TEST(WindowPlacement, DefaultOrStoredAgainstScreensOfKnownSize)
{
    const QRect desktop(0, 0, 1280, 1024);
    const QRect withPanel(0, 28, 1280, 996);    // a top panel takes 28 rows
    const QRect small(0, 0, 800, 600);
    const QRect rightScreen(1280, 0, 1920, 1080);  // a second screen right of the first
    const QRect primaryOnRight(1920, 0, 1280, 1024);
    struct Case {
        const char* what;
        std::optional<QPoint> position;
        std::optional<QSize> size;
        QList<QRect> screens;
        QRect expected;
    };
    // The default size is 1024x768, centred in the screen's available area: (1280-1024)/2 = 128 on
    // both axes, and with a 28-row panel y is 28+(996-768)/2 = 142; on an 800x600 screen the
    // window is cut to the screen. A stored placement is kept when enough of it lies on some
    // screen: (-580,900) keeps a 60x124 overlap and stays, while (1270,1000) keeps only a 10x24
    // strip and falls back to the default. A size on its own is centred at (320,272), and with no
    // screen known the stored values are used as they are.
    const Case cases[] = {
        {"first start: the default size, centred", {}, {}, {desktop}, QRect(128, 128, 1024, 768)},
        {"first start beside a panel", {}, {}, {withPanel}, QRect(128, 142, 1024, 768)},
        {"first start on a small screen: never larger", {}, {}, {small}, QRect(0, 0, 800, 600)},
        {"first start: on the primary screen, wherever it is", {}, {}, {primaryOnRight, desktop},
         QRect(2048, 128, 1024, 768)},
        {"stored and visible", QPoint(30, 40), QSize(640, 480), {desktop}, QRect(30, 40, 640, 480)},
        {"stored partly off the screen but graspable", QPoint(-580, 900), QSize(640, 480), {desktop},
         QRect(-580, 900, 640, 480)},
        {"stored on the second screen", QPoint(2000, 100), QSize(800, 600), {desktop, rightScreen},
         QRect(2000, 100, 800, 600)},
        {"stored on a screen that is gone", QPoint(2000, 100), QSize(800, 600), {desktop}, QRect(128, 128, 1024, 768)},
        {"stored far off every screen", QPoint(-30000, -30000), QSize(640, 480), {desktop},
         QRect(128, 128, 1024, 768)},
        {"stored with only a sliver on the screen", QPoint(1270, 1000), QSize(640, 480), {desktop},
         QRect(128, 128, 1024, 768)},
        {"stored under the panel only", QPoint(100, -470), QSize(640, 480), {withPanel}, QRect(128, 142, 1024, 768)},
        {"a stored size alone is centred", {}, QSize(640, 480), {desktop}, QRect(320, 272, 640, 480)},
        {"a stored position alone takes the default size", QPoint(10, 20), {}, {desktop},
         QRect(10, 20, 1024, 768)},
        {"no screen known: the stored placement", QPoint(-5000, 0), QSize(640, 480), {}, QRect(-5000, 0, 640, 480)},
        {"no screen known, nothing stored", {}, {}, {}, QRect(0, 0, 1024, 768)},
    };
    for (const Case& c : cases) {
        // The first screen in the list is taken as the primary one, which is why the default lands
        // at x = 1920+128 = 2048 in the fourth case.
        const QRect chosen = chooseWindowGeometry(StoredWindowPlacement{c.position, c.size}, c.screens);
        EXPECT_EQ(describe(chosen), describe(c.expected)) << c.what;
    }
}
