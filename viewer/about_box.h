#pragma once

#include <QDialog>
#include <QPoint>
#include <map>

class QMouseEvent;
class QPaintEvent;
class QTimer;

namespace devlink {
struct ShellState;
}

namespace viewer {

// The about box: which build of the viewer runs. A frameless box with a thin border,
// created hidden at start-up, shown by the main window's "A" button and hidden by its OK.
//
// It lives as long as the viewer, so it also owns the two readout timers that end the
// zoom and iris readouts of the picture a while after a zoom or iris button is released.
// Hiding the box leaves them running. UI thread only.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        IdOk = 2,
        IdBuildTime = 2151,
    };
    enum ReadoutTimer {
        ZoomReadoutTimer = 1,  // clears `zoomReadout`
        IrisReadoutTimer = 2,  // clears `irisReadout`
    };

    explicit AboutBox(devlink::ShellState& shell, QWidget* parent = nullptr);
    ~AboutBox() override;

    // The widget of a control id (the build-time line, OK), or nullptr.
    [[nodiscard]] QWidget* control(int id) const;

    // Starts, or restarts from the beginning, a readout timer; when it runs out it clears
    // its readout flag once. `which` is a ReadoutTimer; other values are ignored.
    void startReadoutTimer(int which, int ms);
    // Stops a readout timer; its flag stays as it is.
    void killReadoutTimer(int which);
    [[nodiscard]] bool readoutTimerActive(int which) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer* timer(int which) const;

    devlink::ShellState& shell_;
    std::map<int, QWidget*> controls_;
    QTimer* zoomTimer_ = nullptr;
    QTimer* irisTimer_ = nullptr;
    // Dragging by hand where the window system cannot move the window for us.
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace viewer
