// The viewer's shortcuts and mouse watch, installed over real widgets (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "viewer/input_filter.h"

namespace {

using devlink::ModeFull;
using devlink::ModeHalf;
using devlink::ModeScreen;

struct Filter {
    Filter()
        : filter(shell, fullScreen, autoHide,
                 viewer::InputFilter::Actions{[this] { ++toggles; }, [this] { ++quickSaves; }}) {
        shell.streamingActive = true;
        shell.usbHighSpeed = true;
        autoHide.setSingleShot(true);
        // An application-wide filter sees events for every widget and window, dialogs included.
        qApp->installEventFilter(&filter);
        widget.show();
    }
    // Removed so filters from earlier Filters do not stack up in later tests.
    ~Filter() { qApp->removeEventFilter(&filter); }

    // True when the key was swallowed before `target` saw it.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false,
               QWidget* target = nullptr) {
        QKeyEvent e(QEvent::KeyPress, key, modifiers, QString(), repeat);
        // The event starts out ignored. Whether it was swallowed is judged only by whether the
        // target's keyPressEvent ran.
        e.ignore();
        QApplication::sendEvent(target ? target : &widget, &e);
        // Only a KeyWidget records keys. A press sent to any other target therefore always counts
        // as swallowed.
        return !seen(target ? target : &widget, key);
    }
    bool seen(QWidget* target, int key) { return keysSeen.contains({target, key}); }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
        // One point serves as the local, scene and global position. The button is held only on a
        // press.
        QMouseEvent e(type, QPointF(at), QPointF(at), QPointF(at), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        // Sent to the widget's QWindow, so the filter sees window-level mouse events.
        QApplication::sendEvent(widget.windowHandle(), &e);
    }

    // A widget that records the keys it gets.
    struct KeyWidget : QWidget {
        explicit KeyWidget(Filter& f) : f(f) {}
        void keyPressEvent(QKeyEvent* e) override { f.keysSeen.insert({this, e->key()}); }
        Filter& f;
    };

    devlink::ShellState shell;
    viewer::FullScreenState fullScreen;
    QTimer autoHide;
    int toggles = 0;
    int quickSaves = 0;
    QSet<std::pair<QWidget*, int>> keysSeen;
    viewer::InputFilter filter;
    KeyWidget widget{*this};
};

TEST(InputFilter, ShortcutsActByTheShellStateAndAreAlwaysSwallowed) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int streaming, held, stillReady, save, print;
        std::uint8_t requested;  // requestedDisplayMode afterwards (starts at ModeFull)
        int toggles, quickSaves;
    };
    // Columns: streaming, held, stillReady, save and print set up the shell. Then come the
    // requested mode afterwards and the expected toggle and quick-save counts. Live Alt+Enter asks
    // for ModeScreen and live Esc asks for ModeHalf. Held Esc toggles only when the still is ready
    // and no save or print is pending.
    const Case cases[] = {
        {"Alt+Enter live", Qt::Key_Return, Qt::AltModifier, 1, 0, 0, 0, 0, ModeScreen, 0, 0},
        {"Alt+keypad Enter live", Qt::Key_Enter, Qt::AltModifier, 1, 0, 0, 0, 0, ModeScreen, 0, 0},
        {"Alt+Enter held", Qt::Key_Return, Qt::AltModifier, 0, 1, 1, 0, 0, ModeFull, 0, 0},
        {"Enter", Qt::Key_Return, Qt::NoModifier, 1, 0, 0, 0, 0, ModeFull, 0, 0},
        {"Esc live", Qt::Key_Escape, Qt::NoModifier, 1, 0, 0, 0, 0, ModeHalf, 0, 0},
        {"Esc held and up", Qt::Key_Escape, Qt::NoModifier, 0, 1, 1, 0, 0, ModeFull, 1, 0},
        {"Esc held, not up yet", Qt::Key_Escape, Qt::NoModifier, 0, 1, 0, 0, 0, ModeFull, 0, 0},
        {"Esc held, saving", Qt::Key_Escape, Qt::NoModifier, 0, 1, 1, 1, 0, ModeFull, 0, 0},
        {"Esc held, printing", Qt::Key_Escape, Qt::NoModifier, 0, 1, 1, 0, 1, ModeFull, 0, 0},
        {"F2", Qt::Key_F2, Qt::NoModifier, 1, 0, 0, 0, 0, ModeFull, 0, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, 1, 0, 0, 0, 0, ModeFull, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter f;
        f.shell.displayMode = ModeFull;
        f.shell.requestedDisplayMode = ModeFull;
        f.shell.streamingActive = c.streaming;
        f.shell.captureHeld = c.held;
        f.shell.stillReady = c.stillReady;
        f.shell.saveRequest = c.save;
        f.shell.printRequest = c.print;
        // Every listed key is swallowed, even the cases where it does nothing.
        EXPECT_TRUE(f.press(c.key, c.modifiers));
        EXPECT_EQ(f.shell.requestedDisplayMode.load(), c.requested);
        // A mode change is pending exactly when the requested mode moved off ModeFull.
        EXPECT_EQ(f.shell.modeChangePending.load(), c.requested != ModeFull);
        EXPECT_EQ(f.toggles, c.toggles);
        EXPECT_EQ(f.quickSaves, c.quickSaves);
    }
}

TEST(InputFilter, HeldKeyActsOnceAndOtherKeysPass) {
    Filter f;
    EXPECT_TRUE(f.press(Qt::Key_F2));
    // Auto-repeats of F2 are swallowed but start no further quick save.
    EXPECT_TRUE(f.press(Qt::Key_F2, Qt::NoModifier, true));
    EXPECT_TRUE(f.press(Qt::Key_F2, Qt::NoModifier, true));
    EXPECT_EQ(f.quickSaves, 1);
    EXPECT_TRUE(f.press(Qt::Key_Return, Qt::NoModifier, true)) << "a held Enter stays swallowed";
    // Keys the filter has no use for reach the widget.
    EXPECT_FALSE(f.press(Qt::Key_A));
    EXPECT_FALSE(f.press(Qt::Key_F3));
}

TEST(InputFilter, DialogsIgnoreEnterEscAndSpaceUnlessExempt) {
    for (bool exempt : {false, true}) {
        SCOPED_TRACE(exempt ? "exempt" : "viewer dialog");
        Filter f;
        f.shell.displayMode = ModeFull;
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = new QLineEdit(&dialog);
        auto* ok = new QPushButton("OK", &dialog);
        auto* other = new QPushButton("Other", &dialog);
        layout->addWidget(edit);
        layout->addWidget(ok);
        layout->addWidget(other);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        int clicks = 0;
        QObject::connect(other, &QPushButton::clicked, [&] { ++clicks; });
        // Only the exempt pass marks the dialog. The viewer pass relies on the filter treating an
        // unmarked dialog as its own.
        if (exempt) viewer::InputFilter::exemptFromKeys(&dialog);
        dialog.show();
        const auto send = [](QWidget* to, QEvent::Type type, int key) {
            QKeyEvent e(type, key, Qt::NoModifier);
            QApplication::sendEvent(to, &e);
        };

        // Space on a focused button.
        send(other, QEvent::KeyPress, Qt::Key_Space);
        send(other, QEvent::KeyRelease, Qt::Key_Space);
        // In a viewer dialog, Space does not click the focused button.
        EXPECT_EQ(clicks, exempt ? 1 : 0);
        // Enter in a text field reaches the default button.
        send(edit, QEvent::KeyPress, Qt::Key_Return);
        // Enter reaches the default button only when exempt. Otherwise the dialog stays open with
        // the default Rejected result.
        EXPECT_EQ(dialog.isVisible(), !exempt);
        EXPECT_EQ(dialog.result(), exempt ? QDialog::Accepted : QDialog::Rejected);
        // Esc closes it.
        dialog.show();
        send(edit, QEvent::KeyPress, Qt::Key_Escape);
        EXPECT_EQ(dialog.isVisible(), !exempt);
        // In a viewer dialog, Esc goes to the viewer as a mode change and leaves the dialog open.
        EXPECT_EQ(f.shell.modeChangePending.load(), !exempt)
            << "Esc in a viewer window is the viewer's; in an exempt one it is the dialog's";
    }
}

TEST(InputFilter, StandardDialogsMessageBoxesAndTheirBoxesKeepTheirKeys) {
    // Each window is answered by Enter on its focus widget or dismissed by Esc; the
    // viewer acts on neither.
    enum class Kind { FolderChooser, MessageBox, BoxOfAChooser };
    for (Kind kind : {Kind::FolderChooser, Kind::MessageBox, Kind::BoxOfAChooser}) {
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " key " << key);
            Filter f;
            f.shell.displayMode = ModeFull;
            QWidget owner;
            QFileDialog chooser(&owner);
            // The non-native dialog is made of Qt widgets, so it gets the sent key events.
            chooser.setOption(QFileDialog::DontUseNativeDialog);
            chooser.setFileMode(QFileDialog::Directory);  // Enter takes the folder shown
            QDialog* shown = &chooser;
            QMessageBox box(QMessageBox::Critical, "Error (AIG00004)", "text", QMessageBox::Ok,
                            &owner);
            // A plain dialog, not exempted, parented to the chooser. Being the chooser's own box
            // must be enough to keep its keys.
            QDialog question(&chooser);  // as the chooser's own "new folder" box
            auto* yes = new QPushButton("Yes", &question);
            yes->setDefault(true);
            QObject::connect(yes, &QPushButton::clicked, &question, &QDialog::accept);
            if (kind == Kind::MessageBox) shown = &box;
            if (kind == Kind::BoxOfAChooser) {
                chooser.show();
                shown = &question;
            }
            shown->show();
            // The key goes to the focus widget when there is one, since Enter and Esc are handled
            // there. For the chooser's box it goes to its default button.
            QWidget* to = shown->focusWidget() ? shown->focusWidget() : shown;
            if (kind == Kind::BoxOfAChooser) to = yes;
            QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(to, &e);
            // The window answered or dismissed itself, and the viewer saw no mode change.
            EXPECT_FALSE(shown->isVisible());
            EXPECT_FALSE(f.shell.modeChangePending.load());
        }
    }
}

TEST(InputFilter, MouseKeepsTheMiniPanelOnlyInTheFullSizeModes) {
    Filter f;
    f.fullScreen.autoHideDelayMs = 5000;
    f.shell.displayMode = ModeScreen;
    f.fullScreen.miniPanelWanted = false;
    // The filter's last position starts at (0, 0), so the first move counts.
    f.mouse(QEvent::MouseMove, {100, 100});  // first move from (0, 0)
    EXPECT_TRUE(f.fullScreen.miniPanelWanted.load());
    EXPECT_TRUE(f.autoHide.isActive());

    f.fullScreen.miniPanelWanted = false;
    f.autoHide.stop();
    f.mouse(QEvent::MouseMove, {101, 99});  // jitter
    // A one-pixel move each way neither shows the panel nor starts the timer.
    EXPECT_FALSE(f.fullScreen.miniPanelWanted.load());
    EXPECT_FALSE(f.autoHide.isActive());
    f.mouse(QEvent::MouseMove, {103, 99});  // two pixels from the last move
    // The move to (103, 99) shows the panel and starts the timer, and it becomes the last
    // position.
    EXPECT_TRUE(f.fullScreen.miniPanelWanted.load());
    EXPECT_TRUE(f.autoHide.isActive());
    EXPECT_EQ(f.filter.lastMouse(), QPoint(103, 99));

    // Button down: shown, no hiding until the release starts the timer again.
    f.fullScreen.miniPanelWanted = false;
    // A press shows the panel and stops the timer, so it cannot hide during a drag.
    f.mouse(QEvent::MouseButtonPress, {103, 99}, Qt::LeftButton);
    EXPECT_TRUE(f.fullScreen.miniPanelWanted.load());
    EXPECT_FALSE(f.autoHide.isActive());
    f.mouse(QEvent::MouseButtonRelease, {103, 99}, Qt::LeftButton);
    EXPECT_TRUE(f.autoHide.isActive());

    // No delay: shown, never timed.
    f.fullScreen.autoHideDelayMs = 0;
    f.autoHide.stop();
    // With no delay the panel is shown, but the timer is never started.
    f.mouse(QEvent::MouseMove, {200, 200});
    EXPECT_FALSE(f.autoHide.isActive());

    // Half: the mouse changes nothing but the last position.
    f.shell.displayMode = ModeHalf;
    f.fullScreen.autoHideDelayMs = 5000;
    f.fullScreen.miniPanelWanted = false;
    // In the half-size mode, moves, presses and releases only update the last position.
    f.mouse(QEvent::MouseMove, {300, 300});
    f.mouse(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton);
    f.mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton);
    EXPECT_FALSE(f.fullScreen.miniPanelWanted.load());
    EXPECT_FALSE(f.autoHide.isActive());
    EXPECT_EQ(f.filter.lastMouse(), QPoint(300, 300));
}

}  // namespace
