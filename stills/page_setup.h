#pragma once

// Printing the held picture, as the still threads start it when they find a print
// request: the page set-up dialog, then the printer dialog, then the print itself.
//
// Threads: RunPageSetup is called on the still thread that holds the picture. The two
// dialogs belong to the UI thread: the request is queued there (askUiThread) and the
// still thread waits for the answer, so the picture's rows stay put meanwhile. The
// dialogs are application-modal but shown without a nested event loop, so nothing queued
// to the UI thread waits behind them. The print itself then runs back on the still
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "stills/print_still.h"

class QPrinter;
class QWidget;

namespace stills {

class PageSetupDialog;

enum class PrintOutcome {
    Cancelled = 0,  // either dialog was cancelled (or the program is closing): nothing said
    Printed = 1,
    Failed = 2,  // a step of the print failed; its message has been sent
};

class PageSetup {
public:
    // The dialog steps, each run on the UI thread. Empty members take the defaults; tests
    // answer the dialogs through them.
    struct Dialogs {
        // Sees each dialog before it is shown (the viewer lets these dialogs keep the
        // Enter, Esc and Space keys that its shortcuts otherwise swallow).
        std::function<void(QWidget* dialog)> prepare;
        // Called once the page set-up dialog is up; whoever answers it closes it with
        // accept() or reject(), now or later. Default: nothing (the user answers).
        std::function<void(PageSetupDialog& dialog)> pageSetupShown;
        // Lets the user pick the printer and the number of copies for `printer`, which
        // already carries the paper and orientation chosen, and answers through `done`
        // (true to print), now or later. Default: Qt's print dialog owned by `owner`.
        std::function<void(QPrinter& printer, QWidget* owner, std::function<void(bool)> done)>
            choosePrinter;
    };

    // `messages` receives the print's failure messages, on the thread that printed.
    // `giveUp` (may be empty) tells a waiting still thread to stop waiting for the
    // dialogs: the program is closing.
    PageSetup(MessageSink messages, std::function<bool()> giveUp, Dialogs dialogs = {});
    ~PageSetup();
    PageSetup(const PageSetup&) = delete;
    PageSetup& operator=(const PageSetup&) = delete;

    // Prints the picture in `pixels` (bottom-up 24-bit rows) of size class `sizeClass`
    // (the low four bits count: 1, 2 or 4) once the user has set up the page and chosen
    // the printer. `owner` (may be null) owns the dialogs and is only used on the UI
    // thread. Called from a still thread, never the UI thread (which would have to wait
    // for itself). One print at a time: a second call waits for the first. `pixels` must
    // stay valid and unchanged until the call returns; the dialogs keep their own copy,
    // so a still thread that gave up may free them.
    [[nodiscard]] PrintOutcome RunPageSetup(QWidget* owner, const std::uint8_t* pixels,
                                            int sizeClass);

    // The position chosen last (1 ... 9, 5 at first); the next page set-up opens with it.
    [[nodiscard]] int printPosition() const;
    // The picture's size on the paper in whole mm as the last page set-up left it.
    [[nodiscard]] int printWidthMm() const;
    [[nodiscard]] int printHeightMm() const;

private:
    // The dialog steps and what the page set-up keeps between prints. Shared with the
    // UI thread's dialogs, which may outlive a still thread that gave up on them.
    struct State;

    MessageSink messages_;
    std::function<bool()> giveUp_;
    std::shared_ptr<State> state_;
    std::mutex oneAtATime_;
};

}  // namespace stills
