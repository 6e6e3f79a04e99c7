#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "platform/window_port.h"
#include "skin/skin_table.h"
#include "viewer/skin_selector.h"

namespace viewer {

class QtWindowPort;
class SkinButton;

// A bitmap static: paints one skin bitmap from its origin at its own size.
class SkinStatic final : public QWidget {
    Q_OBJECT
public:
    SkinStatic(int bitmapId, QWidget* parent);
    [[nodiscard]] int bitmapId() const { return bitmapId_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int bitmapId_;
};

// One of the viewer's skinned windows, built from the skin's table: a one-pixel
// frame around a client area that holds the window's bitmap statics, its skin
// buttons (each drawn through the window's selector) and, where the table places
// them, native check boxes, sliders and value fields. Positions are client
// coordinates in pixels. UI thread only.
class SkinnedWindow : public QWidget {
    Q_OBJECT
public:
    // The id of a window's own close button ("X").
    static constexpr int kCloseButtonId = 2;

    // `outer` is the window's full size, frame included. `selectorValue` is passed
    // with every draw notice (see SkinButton); `holds` serves hold buttons.
    SkinnedWindow(skin::Window which, QSize outer, QWidget* parent, Qt::WindowFlags flags,
                  HoldActions* holds = nullptr, std::function<int()> selectorValue = {});
    ~SkinnedWindow() override;

    [[nodiscard]] QWidget* client() const { return client_; }
    [[nodiscard]] QWidget* control(int id) const;
    [[nodiscard]] SkinButton* button(int id) const;
    [[nodiscard]] SkinSelector& selector() { return *selector_; }
    // Every control by id (for the window port).
    [[nodiscard]] const std::map<int, QWidget*>& controls() const { return controls_; }

    // What a click on button `id` does.
    void onCommand(int id, std::function<void()> command);
    // Registers the window and its controls with the port under `window`.
    void registerWith(QtWindowPort& port, platform::Window window);
    // Moves and sizes the window (`outer`, frame included when `framed`); the client
    // area fills what the frame leaves.
    void setShape(const QRect& outer, bool framed);
    [[nodiscard]] bool framed() const { return framed_; }

    // A press within the top `height` pixels of the client area drags the window
    // (0: none). Read at every press, so a window can turn it off in some shapes.
    void setDragStrip(std::function<int()> height) { dragStrip_ = std::move(height); }

    // Adds a control that is not in the skin's table.
    void addControl(int id, QWidget* widget);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void build(skin::Window which, HoldActions* holds, std::function<int()> selectorValue);

    QWidget* client_ = nullptr;
    std::unique_ptr<SkinSelector> selector_;
    std::map<int, QWidget*> controls_;
    std::function<int()> dragStrip_;
    bool framed_ = true;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace viewer
