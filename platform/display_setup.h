#pragma once

namespace platform {

// Chooses how a program's windows reach the screen; call before the Qt application
// object exists, as Qt reads these settings when it starts.
//
// - Every window is placed at absolute screen positions, which a Wayland session does
//   not allow its clients: where an X server is also there (XWayland) the programs run
//   on X, unless the user picked a platform with QT_QPA_PLATFORM.
// - The picture is the camera's pixels and the skin is pixel art: both are drawn in
//   device pixels, one to one, whatever scale factor the desktop asks for, so that
//   nothing is blurred and the screen's real size decides what fits.
void prepareDisplay();

}  // namespace platform
