#pragma once

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace stills {

// The Save dialog of the held picture: the filters "JPEG File(*.jpg)" (selected) and
// "BITMAP File(*.bmp)", a name typed without an extension gets the selected filter's
// one, and an existing file is only replaced after the user agreed. The dialog is
// application-modal and shown without a nested event loop, so that nothing queued to
// the UI thread waits behind it. UI thread only: `done` receives the chosen path, or
// an empty string when the dialog was cancelled or closed. `prepare` (may be empty)
// sees the dialog before it is shown.
QFileDialog* OpenSaveDialog(QWidget* owner, std::function<void(const QString&)> done,
                            const std::function<void(QWidget*)>& prepare = {});

// From a still thread: opens the dialog on the UI thread and waits for the user's
// answer. Empty when cancelled, or when `giveUp` held first (the program is closing).
[[nodiscard]] QString AskSaveName(QWidget* owner, const std::function<bool()>& giveUp,
                                  const std::function<void(QWidget*)>& prepare = {});

}  // namespace stills
