#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace e2e {

// Runs the UI until `done` holds or 60 s pass: a ThreadSanitizer build converts and
// paints full-screen pictures many times slower: beside another test on two cores the
// test with two mode changes has taken 34 s in all, and once the 30 s of a single wait.
template <typename Done>
bool pumpUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace e2e
