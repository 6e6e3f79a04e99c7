/*
 * Tests that viewer::QtWindowPort delivers window calls on the UI thread. Calls made from any
 * thread are queued and run later, in call order, once the UI thread's event loop runs. The
 * fixture replaces the port's handlers with ones that log each call and flag any that run off the
 * UI thread, and pumpUntil drives the loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "viewer/qt_window_port.h"

namespace {

using platform::Window;

// Runs the UI thread's event loop until `done` holds or 5 s pass.
template <typename Done>
bool pumpUntil(Done done) {
    // Events are processed in slices of at most 10 ms, so the loop notices soon after done turns
    // true. The final done() reports whether the 5 s limit was reached first.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct PortFixture : ::testing::Test {
    viewer::QtWindowPort port;
    std::vector<std::string> log;
    bool offUiThread = false;

    void SetUp() override {
        auto note = [this](std::string what) {
            // qApp->thread() is the thread that created the application, so a handler run from the
            // worker would set the flag.
            if (QThread::currentThread() != qApp->thread()) offUiThread = true;
            log.push_back(std::move(what));
        };
        auto& h = port.handlers();
        h.messageBox = [note](const platform::Message& m, QWidget*) { note("box " + m.caption); };
        h.endMainWindow = [note](int r) { note("end " + std::to_string(r)); };
        h.statusA = [note](std::uint32_t w) { note("A " + std::to_string(w)); };
        h.applyLayout = [note](std::uint8_t m) { note("layout " + std::to_string(m)); };
    }
};

}  // namespace

TEST_F(PortFixture, CallsFromAWorkerRunOnTheUiThreadInOrderWithoutMakingItWait) {
    QWidget panel;
    auto* capture = new QPushButton(&panel);
    port.registerControl(Window::ControlPanel, 2052, capture);
    // The UI thread is busy (not running its loop) while the worker calls: the
    // worker must finish regardless.
    std::thread worker([this] {
        port.showControl(Window::ControlPanel, 2052, false);
        port.reflectStatusA(7);
        port.showMessage({Window::Main, platform::MessageIcon::Warning, "text", "Error (X)"});
        port.applyLayout(4);
        port.endMainWindow(1);
        port.showControl(Window::ControlPanel, 9999, false);  // unknown control: ignored
    });
    // Joining before any pumping proves the worker's calls return without waiting for the UI
    // thread.
    worker.join();
    EXPECT_TRUE(log.empty()) << "nothing runs before the UI thread gets to it";
    EXPECT_FALSE(capture->isHidden());

    // Only the four calls with logging handlers add entries; the hidden button shows up through
    // capture->isHidden() instead.
    ASSERT_TRUE(pumpUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"A 7", "box Error (X)", "layout 4", "end 1"}));
    EXPECT_TRUE(capture->isHidden());
    EXPECT_FALSE(offUiThread);
}

TEST_F(PortFixture, MainWindowEndsAsSoonAsTheMessageIsDismissed) {
    // A real box runs a nested event loop, which also runs calls queued after it.
    port.handlers().messageBox = [this](const platform::Message& m, QWidget*) {
        log.push_back("box open " + m.caption);
        QEventLoop nested;
        QTimer::singleShot(50, &nested, &QEventLoop::quit);
        nested.exec();
        log.push_back("box closed");
    };
    // The test expects "end 1" directly after "box closed", even though the box's nested loop may
    // run the queued reflectStatusA call first.
    port.showMessageAndEndMainWindow(
        {Window::Main, platform::MessageIcon::Warning, "t", "Error (B)"}, 1);
    port.reflectStatusA(3);
    // Four entries: box open, box closed, end 1 and A 3, with A 3 allowed anywhere.
    ASSERT_TRUE(pumpUntil([&] { return log.size() == 4; }));
    // Whether the later call runs inside the box's loop is Qt's affair; the end
    // must follow the box directly.
    const auto closed = std::find(log.begin(), log.end(), "box closed");
    ASSERT_NE(closed, log.end());
    ASSERT_NE(closed + 1, log.end());
    EXPECT_EQ(*(closed + 1), "end 1");
    EXPECT_NE(std::find(log.begin(), log.end(), "A 3"), log.end());
}

TEST_F(PortFixture, MessagesGoToTheirOwnerWindow) {
    QWidget main;
    port.registerWindow(Window::Main, &main);
    std::vector<QWidget*> owners;
    port.handlers().messageBox = [&](const platform::Message&, QWidget* owner) {
        owners.push_back(owner);
    };
    port.showMessage({Window::Main, platform::MessageIcon::Warning, "t", "c"});
    port.showMessage({Window::None, platform::MessageIcon::Error, "t", "c"});
    ASSERT_TRUE(pumpUntil([&] { return owners.size() == 2; }));
    // A message for Window::None gets a null owner, while one for a registered window gets that
    // widget.
    EXPECT_EQ(owners, (std::vector<QWidget*>{&main, nullptr}));
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A full QApplication is needed here because the tests create widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
