/*
 * Chooses the main window's rectangle from the stored placement and the screens' free areas, and
 * reads those areas from Qt. chooseWindowGeometry keeps a stored placement only when
 * visibleOnSomeScreen finds enough of it on a single screen. Otherwise it falls back to a default
 * size centred on the first area.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

namespace {

// An odd leftover pixel goes to the right and the bottom.
QRect centredIn(const QRect& area, QSize size)
{
    // For example, an area at left 0 and 1920 wide with a window width of 1024 gives left (1920 -
    // 1024) / 2 = 448.
    return QRect(QPoint(area.left() + (area.width() - size.width()) / 2,
                        area.top() + (area.height() - size.height()) / 2),
                 size);
}

bool visibleOnSomeScreen(const QRect& window, const QList<QRect>& screens)
{
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
        const QRect shared = window.intersected(screen);
        // A window that is 800 wide and starts 20 px before the right edge of a 1920-wide screen
        // shares only 20 px, which is under 48, so it does not count on that screen. A window
        // narrower than 48 must lie wholly on the screen in that direction.
        return shared.width() >= std::min(kMinimumVisibleExtent, window.width()) &&
               shared.height() >= std::min(kMinimumVisibleExtent, window.height());
    });
}

}  // namespace

QRect chooseWindowGeometry(const StoredWindowPlacement& stored, const QList<QRect>& availableScreens)
{
    if (availableScreens.isEmpty() || availableScreens.front().isEmpty()) {
        // Nothing known about the screens: nothing to check against.
        return QRect(stored.position.value_or(QPoint(0, 0)), stored.size.value_or(kDefaultWindowSize));
    }
    const QRect primary = availableScreens.front();
    // On an 800x600 primary area the default becomes 800x600. A stored size is not bounded this
    // way.
    const QSize defaultSize = kDefaultWindowSize.boundedTo(primary.size());
    if (stored.position || stored.size) {
        const QSize size = stored.size.value_or(defaultSize);
        const QRect window = stored.position ? QRect(*stored.position, size) : centredIn(primary, size);
        if (visibleOnSomeScreen(window, availableScreens))
            return window;
    }
    return centredIn(primary, defaultSize);
}

QList<QRect> availableScreenAreas()
{
    QList<QRect> areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            areas.append(screen->availableGeometry());
    return areas;
}
