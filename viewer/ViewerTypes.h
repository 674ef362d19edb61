#pragma once
// Codes shared by the viewer and its host.

#include <cstdint>

enum RenderMode : int32_t { Wireframe = 0, VisibleEdges = 1, Flat = 2, Smooth = 3 };

enum ViewMode : int32_t {
    SideBySide = 0,  // reconstructed model right, original left
    OriginalOverReconstructed = 1,
    ReconstructedOverOriginal = 2,
    OriginalOnly = 3,
    ReconstructedOnly = 4,
};

enum MouseMode : int32_t { Rotate = 0, Pan = 1, Dolly = 2 };

// Buttons of press and release events, and the bits of the state word.
namespace MouseEventState {
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;
inline constexpr int kButtonMask = 0x7;
inline constexpr int kShift = 0x100;
inline constexpr int kControl = 0x200;
}  // namespace MouseEventState
