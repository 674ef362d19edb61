#pragma once
// Where the main window opens: the stored placement when enough of it lies on
// a screen the user can see, else a fixed default size, never larger than the
// available area, centred on the first (primary) screen.

#include <optional>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The size of the main window on the first start: the whole control panel
// and a usable 3D window beside it.
inline constexpr QSize kDefaultWindowSize{1024, 768};

// How much of a stored window must lie on one screen for it to count as
// visible: enough to see it and grab its title bar.
inline constexpr int kMinimumVisibleExtent = 48;

// What the profile holds of the window; either part may be missing.
struct StoredWindowPlacement {
    std::optional<QPoint> position;
    std::optional<QSize> size;
};

// The window's rectangle (top-left corner and size). `availableScreens` are
// the screens' areas free of panels and docks, the primary one first. A
// stored size without a position is centred; a stored position without a
// size takes the default size.
QRect chooseWindowGeometry(const StoredWindowPlacement& stored, const QList<QRect>& availableScreens);

// The available areas of the screens now attached, the primary one first.
QList<QRect> availableScreenAreas();
