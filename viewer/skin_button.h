#pragma once

#include <QAbstractButton>
#include <functional>

#include "viewer/skin_selector.h"

namespace viewer {

// An owner-drawn button: its face is a skin bitmap chosen by its window's selector.
// Every change the window system would report to an owner-drawn button (drawn whole,
// pressed or released, focus gained or lost, enabled or disabled) becomes one draw
// notice to the selector at the moment it happens, so the selector's side effects
// (the hold buttons' commands, the capture and lit looks) see exactly the sequence
// they are written for. A notice for which the selector chooses nothing leaves the
// last face in place, as undrawn pixels would stay. UI thread only.
class SkinButton final : public QAbstractButton {
    Q_OBJECT
public:
    // `selectorValue` gives what the window passes with each notice (the shell's
    // captureHeld for the control panels); null passes 0.
    SkinButton(SkinSelector& selector, int controlId, std::function<int()> selectorValue,
               QWidget* parent);

    [[nodiscard]] int controlId() const { return controlId_; }
    // The bitmap the button shows now, 0 before its first face.
    [[nodiscard]] int face() const { return face_; }
    // Asks for a whole redraw, as invalidating the button does.
    void redraw();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void notify(unsigned action);

    SkinSelector& selector_;
    int controlId_;
    std::function<int()> selectorValue_;
    int face_ = 0;
};

}  // namespace viewer
