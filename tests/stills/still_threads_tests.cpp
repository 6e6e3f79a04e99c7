// The still threads on the virtual camera: what the held picture is for each effect and
// mode, the order in which requests are served, the quick-save round trip, failures,
// and that every thread ends on its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devlink/camera_commands.h"
#include "devlink/device_link.h"
#include "devlink/frame_geometry.h"
#include "drivers/virtual/virtual_camera.h"
#include "pipeline/effect_settings.h"
#include "pipeline/frame_converters.h"
#include "pipeline/histogram.h"
#include "pipeline/image_bitmap.h"
#include "pipeline/packed_dib.h"
#include "pipeline/pixel_routines.h"
#include "stills/still_threads.h"
#include "support/quick_timing.h"
#include "support/recording_window_port.h"

using namespace std::chrono_literals;
using Port = testing_support::RecordingWindowPort;
namespace effect = pipeline::effect;

namespace {

// What the still thread showed: every picture, its mode and caption.
class RecordingPresenter final : public stills::StillPresenter {
public:
    // Keeps a clone rather than a reference, so last() still returns this picture after the caller
    // reuses or frees its own. Each call adds one to shown_, which is what waitForShown counts.
    void showStill(const pipeline::PackedDib& picture, std::uint8_t mode,
                   const pipeline::FrameCaption& caption) override {
        {
            std::lock_guard lock(mutex_);
            last_ = picture.clone();
            mode_ = mode;
            captions_.push_back(caption);
            ++shown_;
        }
        // Notifies after the lock is released, so a woken waiter does not at once block on the
        // mutex the presenter still holds.
        changed_.notify_all();
    }
    // Counts every picture shown since construction, not new ones: waitForShown(2) after two shows
    // returns at once. The predicate form survives spurious wakeups. False means the timeout
    // passed first.
    bool waitForShown(int count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return shown_ >= count; });
    }
    // Returns a clone, so a later showStill on the still thread cannot change a picture the test
    // is comparing.
    pipeline::PackedDib last() const {
        std::lock_guard lock(mutex_);
        return last_.clone();
    }
    std::uint8_t mode() const {
        std::lock_guard lock(mutex_);
        return mode_;
    }
    // A copy in showing order, so front() is the caption of the first picture shown.
    std::vector<pipeline::FrameCaption> captions() const {
        std::lock_guard lock(mutex_);
        return captions_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    pipeline::PackedDib last_;
    std::uint8_t mode_ = 0;
    std::vector<pipeline::FrameCaption> captions_;
    int shown_ = 0;
};

// The order in which the still thread asked for dialogs and resumed live streaming.
class EventLog {
public:
    // Called from the still thread's callbacks while the test thread may be reading events(),
    // hence the mutex.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// What runPageSetup was handed: the picture bytes, 3 per pixel, and the size class they were
// printed at.
struct Printed {
    std::vector<std::uint8_t> rows;
    int sizeClass = 0;
};

// A camera, a link over recording windows, and the still threads with recording
// presenter, dialogs, printing and capture toggle.
struct StillWorld {
    // busyPolls 0 and a camera that is not moving keep the still thread from waiting on the
    // camera. They also let a frame the test renders later be compared pixel for pixel with the
    // one the still grabbed.
    explicit StillWorld(drivers::UsbSpeed speed = drivers::UsbSpeed::High)
        : camera([speed] {
              drivers::VirtualCameraConfig c;
              c.speed = speed;
              c.busyPolls = 0;
              return c;
          }()) {
        camera.setMoving(false);
        EXPECT_TRUE(link.FindCameraDevice());
        shell.usbHighSpeed = speed == drivers::UsbSpeed::High;
        shell.displayMode = devlink::ModeHalf;
        // Registered so a test can wait on shutdownDone and see whether the still thread signalled
        // the end of the viewer.
        stills.setShutdownDone(&shutdownDone);
    }
    // Closing plus releasing the hold lets any still thread leave its loop. Because stills is
    // declared last, it is destroyed first, before the link and camera its threads use.
    ~StillWorld() {
        shell.closing = true;
        shell.captureHeld = false;
        EXPECT_TRUE(stills.waitForThreads(10s)) << "a still thread did not end";
    }

    stills::StillSetup setup() {
        stills::StillSetup s;
        s.link = &link;
        s.effects = &effects;
        s.presenter = &presenter;
        s.save.port = &port;
        // An empty saveAnswer stands for a cancelled dialog. The log entry records when the still
        // thread asked, relative to printing and toggling.
        s.save.askSaveName = [this](QWidget*) {
            log.add("save");
            return saveAnswer;
        };
        s.save.quickSaveFolder = [this] { return folder.path(); };
        // A fixed clock makes the quick-save file name predictable: 20070305_090407.jpg.
        s.save.now = [] { return QDateTime(QDate(2007, 3, 5), QTime(9, 4, 7)); };
        // Copies width × height × 3 bytes for the size class. For class 2, 512 × 384 gives 589,824
        // bytes, which the edge test compares with the grey picture.
        s.runPageSetup = [this](QWidget*, const std::uint8_t* rows, int sizeClass) {
            log.add("print");
            const auto size = stills::pictureSizeForClass(sizeClass);
            std::lock_guard lock(printedMutex);
            printed.rows.assign(rows, rows + std::size_t(size.width) * size.height * 3);
            printed.sizeClass = sizeClass;
        };
        // Stands in for the viewer going back to live: it drops the hold and marks streaming
        // active, so the still thread sees captureHeld false and can end.
        s.toggleCapture = [this] {
            log.add("toggle");
            shell.captureHeld = false;
            shell.streamingActive = true;
        };
        return s;
    }

    // Waits up to 5 s until the still thread has taken the save and print requests.
    bool requestsTaken() const {
        // Polls 500 times at 10 ms. The still thread clears each flag when it takes that request,
        // so true means both have been taken, not that the work behind them has finished.
        for (int i = 0; i < 500 && (shell.saveRequest || shell.printRequest); ++i)
            std::this_thread::sleep_for(10ms);
        return !shell.saveRequest && !shell.printRequest;
    }

    // Holds the picture as the ending stream does; true once the still has started.
    bool holdHighSpeed() {
        // captureHeld is set before the thread starts, so the thread finds the picture already
        // held when it looks.
        shell.captureHeld = true;
        shell.streamingActive = false;
        platform::AutoResetEvent started;
        // Grabs at the geometry of size class 2. started is signalled once the thread has begun,
        // and holdHighSpeed waits on it.
        stills.startHighSpeedStill({}, devlink::geometryForSizeClass(2), started);
        return started.wait(10s);
    }
    // Letting go of the hold is what ends a running still thread. The result tells whether all
    // threads ended within 10 s.
    bool release() {
        shell.captureHeld = false;
        return stills.waitForThreads(10s);
    }
    // The camera's frame at its current resolution, converted as colour.
    pipeline::PackedDib cameraPicture(void (*convert)(std::uint8_t*, const std::uint8_t*,
                                                      std::size_t) = pipeline::ConvertColor) {
        // Renders a frame at the camera's current width and height, then runs the given converter
        // over it, as the still thread is expected to have done.
        const auto raw = camera.renderFrame();
        const auto st = camera.state();
        pipeline::PackedDib dib(st.width, st.height);
        convert(dib.pixels(), raw.data(), raw.size());
        return dib;
    }
    // Whether the still thread told the windows `kind` (Capture back, Save and Print on).
    bool told(Port::Kind kind) const { return port.count(kind) > 0; }
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& m : port.messages()) out.push_back(m.caption);
        return out;
    }
    bool sent(std::uint32_t word) const {
        // Looks through every request the camera logged for one carrying this command word.
        const auto requests = camera.requestLog();
        return std::any_of(requests.begin(), requests.end(),
                           [word](const auto& r) { return r.word == word; });
    }

    drivers::VirtualCamera camera;
    Port port;
    devlink::ShellState shell;
    pipeline::EffectSettings effects;
    // Built from camera, port and shell, which are declared above it and so already exist.
    devlink::DeviceLink link{camera, port, shell, testing_support::quickTiming(2000ms)};
    RecordingPresenter presenter;
    EventLog log;
    QTemporaryDir folder;
    QString saveAnswer;
    std::mutex printedMutex;
    Printed printed;
    platform::AutoResetEvent shutdownDone;
    // Initialized last because setup() takes the addresses of link, effects, presenter, port,
    // folder, printed and shell. Moving it above any of them would hand the still threads objects
    // not yet built.
    stills::StillThreads stills{setup()};
};

bool samePixels(const pipeline::PackedDib& a, const pipeline::PackedDib& b) {
    // An invalid picture never matches, not even another invalid one, so a still that showed
    // nothing fails the comparison.
    return a.valid() && b.valid() && a.sizeBytes() == b.sizeBytes() &&
           std::equal(a.data(), a.data() + a.sizeBytes(), b.data());
}

TEST(HighSpeedStill, GrabsAFreshFrameConvertsItWithTheEffectAndOffersSaveAndPrint) {
    struct Case {
        std::uint8_t code;
        void (*convert)(std::uint8_t*, const std::uint8_t*, std::size_t);  // null: black
    };
    const Case cases[] = {
        {effect::kColor, pipeline::ConvertColor},
        {effect::kColor | effect::kHistogramBit, pipeline::ConvertColor},  // no histogram panel
        {effect::kGray | effect::kHistogramBit, pipeline::ConvertGray},
        {effect::kNegative, pipeline::ConvertNegative},
        {effect::kNone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        StillWorld w;
        w.effects.effectCode = c.code;
        ASSERT_TRUE(w.holdHighSpeed());
        // Waiting for a second show checks that the held picture is presented again on a later
        // round, not only once.
        ASSERT_TRUE(w.presenter.waitForShown(2)) << "shown again every round";
        EXPECT_TRUE(w.sent(0x310001)) << "Half grabs at 512 x 384";
        const pipeline::PackedDib shown = w.presenter.last();
        const pipeline::PackedDib expected =
            c.convert ? w.cameraPicture(c.convert) : pipeline::PackedDib(512, 384);
        EXPECT_TRUE(samePixels(shown, expected));
        EXPECT_EQ(w.presenter.mode(), devlink::ModeHalf);
        // A normal still carries an empty caption. Only a quick save shows text.
        EXPECT_TRUE(w.presenter.captions().front().empty());
        EXPECT_TRUE(w.told(Port::Kind::StillGrabDone));
        EXPECT_TRUE(w.told(Port::Kind::StillPictureReady));
        EXPECT_TRUE(w.release());
        EXPECT_TRUE(w.port.messages().empty());
        // Every handle the still thread opened on the camera must be closed once it has ended.
        EXPECT_EQ(w.camera.openHandles(), 0);
    }
}

TEST(HighSpeedStill, BinarizedPictureUsesTheThreshold) {
    StillWorld w;
    w.effects.effectCode = effect::kBinary;
    w.effects.binaryThreshold = 100;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.presenter.waitForShown(1));
    const auto raw = w.camera.renderFrame();
    pipeline::PackedDib expected(512, 384);
    pipeline::LumaHistogram counts{};
    // The expected picture runs ConvertBinary on the same raw frame with threshold 100. The
    // histogram it fills is not checked.
    pipeline::ConvertBinary(expected.pixels(), raw.data(), raw.size(), 100, counts);
    EXPECT_TRUE(samePixels(w.presenter.last(), expected));
}

TEST(HighSpeedStill, ImagingEffectIsShownAndSavedButThePrintGetsThePictureBeforeIt) {
    StillWorld w;
    w.effects.effectCode = effect::kEdges;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.presenter.waitForShown(1));
    const pipeline::PackedDib grey = w.cameraPicture(pipeline::ConvertGray);
    pipeline::ImageBitmap edges;
    ASSERT_TRUE(pipeline::ImportDib(edges, grey));
    // Builds the expected edge picture the same way: grey conversion, import, then DetectEdges
    // with 70, 25 and 0.
    pipeline::DetectEdges(edges, 70, 25, 0);

    const pipeline::PackedDib shown = w.presenter.last();
    EXPECT_FALSE(samePixels(shown, grey));
    // Shown: the edge picture, top row first in the record, bottom row first here.
    EXPECT_EQ(shown.row(383)[0], std::uint8_t(edges.row(0)[0]));

    w.saveAnswer = w.folder.filePath("edges.bmp");
    w.shell.saveRequest = true;
    // Both requests are raised together, and the log must show the save served before the print.
    w.shell.printRequest = true;
    EXPECT_TRUE(w.requestsTaken());
    EXPECT_EQ(w.log.events(), (std::vector<std::string>{"save", "print"}));
    const QImage saved = QImageReader(w.saveAnswer).read().convertToFormat(QImage::Format_RGB32);
    // The saved BMP holds the edge picture, while the print check below expects the grey picture
    // from before the effect.
    EXPECT_TRUE(saved == pipeline::BitmapView(edges).convertToFormat(QImage::Format_RGB32));
    {
        std::lock_guard lock(w.printedMutex);
        EXPECT_EQ(w.printed.sizeClass, 2);
        EXPECT_TRUE(std::equal(w.printed.rows.begin(), w.printed.rows.end(), grey.pixels()));
    }
    EXPECT_TRUE(w.release());
}

TEST(HighSpeedStill, AlwaysFullHoldsTheWholePictureShownShrunkAndPrintedAtFullSize) {
    StillWorld w;
    // With alwaysFull set the grab is 1024 wide, yet it is shown in Half mode and printed at size
    // class 1.
    w.shell.alwaysFull = true;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.presenter.waitForShown(1));
    EXPECT_TRUE(w.sent(0x310000));
    EXPECT_EQ(w.presenter.last().width(), 1024);
    EXPECT_EQ(w.presenter.mode(), devlink::ModeHalf) << "shown in Half's place and size";
    w.shell.printRequest = true;
    EXPECT_TRUE(w.requestsTaken());
    std::lock_guard lock(w.printedMutex);
    EXPECT_EQ(w.printed.sizeClass, 1);
}

TEST(HighSpeedStill, QuickSaveWritesOnceShowsItsTextAndGoesBackToLive) {
    StillWorld w;
    w.shell.quickSaveRequest = true;
    // Both quick-save flags are set as the viewer would set them. The thread must save once,
    // toggle back to live, end, and clear both flags.
    w.shell.quickSaveBusy = true;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.stills.waitForThreads(10s)) << "the thread ends by itself";
    EXPECT_EQ(w.log.events(), std::vector<std::string>{"toggle"});
    EXPECT_FALSE(w.shell.quickSaveRequest.load());
    EXPECT_FALSE(w.shell.quickSaveBusy.load());
    const auto captions = w.presenter.captions();
    ASSERT_FALSE(captions.empty());
    EXPECT_STREQ(captions.front().text, "Quick Saving...!");
    EXPECT_EQ(captions.front().rgb, 0xFF0000u);
    EXPECT_EQ(captions.front().x, 5);
    EXPECT_EQ(captions.front().y, 5);
    EXPECT_FALSE(captions.front().shadow);
    const QImage saved = QImageReader(QDir(w.folder.path()).filePath("20070305_090407.jpg")).read();
    EXPECT_EQ(saved.size(), QSize(512, 384));
    // Exactly one file: the quick save is written once, not once per round.
    EXPECT_EQ(QDir(w.folder.path()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(w.port.messages().empty());
}

TEST(HighSpeedStill, SaveRequestedDuringAQuickSaveDoesNotSwallowTheQuickSave) {
    StillWorld w;
    w.saveAnswer = w.folder.filePath("asked.bmp");
    w.shell.saveRequest = true;
    // With both pending, the dialog is asked first and the quick save still follows. entryList is
    // sorted by name, so the JPEG comes first.
    w.shell.quickSaveRequest = true;
    w.shell.quickSaveBusy = true;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.stills.waitForThreads(10s));
    EXPECT_EQ(w.log.events(), (std::vector<std::string>{"save", "toggle"}));
    EXPECT_EQ(QDir(w.folder.path()).entryList(QDir::Files),
              (QStringList{"20070305_090407.jpg", "asked.bmp"}));
}

TEST(HighSpeedStill, CancelledSaveKeepsThePictureHeldAndTheNextRequestWorks) {
    StillWorld w;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.presenter.waitForShown(1));
    // saveAnswer is still empty, so this request is cancelled. The thread must stay alive (one
    // thread running) for the next one.
    w.shell.saveRequest = true;  // answered with nothing: cancelled
    EXPECT_TRUE(w.requestsTaken());
    EXPECT_EQ(w.stills.threadsRunning(), 1);
    w.saveAnswer = w.folder.filePath("second.jpg");
    w.shell.saveRequest = true;
    EXPECT_TRUE(w.requestsTaken());
    EXPECT_TRUE(QFileInfo::exists(w.saveAnswer));
    EXPECT_TRUE(w.port.messages().empty());
    EXPECT_TRUE(w.release());
}

TEST(HighSpeedStill, ExitWhileHeldEndsTheThreadAndSignalsShutdown) {
    StillWorld w;
    // Busy is set without a quick-save request, and closing while held must not run the toggle.
    w.shell.quickSaveBusy = true;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.presenter.waitForShown(1));
    w.shell.closing = true;
    w.shell.captureHeld = false;
    EXPECT_TRUE(w.shutdownDone.wait(5s));
    EXPECT_TRUE(w.stills.waitForThreads(5s));
    EXPECT_TRUE(w.log.events().empty()) << "no restart at exit";
}

TEST(HighSpeedStill, FailedGrabReportsTheReadEndsTheViewerAndDoesNotRestart) {
    StillWorld w;
    // Stalled reads make the grab fail. The test expects one read message, an end result of 1, at
    // least one abort, and the busy flag cleared.
    w.camera.stallReads(true);
    w.shell.quickSaveRequest = true;
    w.shell.quickSaveBusy = true;
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.stills.waitForThreads(10s));
    EXPECT_EQ(w.captions(), std::vector<std::string>{"Error (ABK00005)"});
    EXPECT_EQ(w.port.endResult(), 1);
    EXPECT_GE(w.camera.abortsServed(), 1);
    EXPECT_FALSE(w.shell.quickSaveBusy.load()) << "a later quick save is not blocked";
    EXPECT_TRUE(w.log.events().empty());
    EXPECT_FALSE(w.told(Port::Kind::StillPictureReady));
    EXPECT_EQ(w.camera.openHandles(), 0);
}

TEST(HighSpeedStill, CameraThatDoesNotOpenShowsItsMessageAndLeavesCapUsable) {
    StillWorld w;
    // With the camera unplugged, opening fails. The warning belongs to the main window, and
    // StillGrabDone is still told so Capture comes back.
    w.camera.unplug();
    ASSERT_TRUE(w.holdHighSpeed());
    ASSERT_TRUE(w.stills.waitForThreads(10s));
    const auto messages = w.port.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const auto& m) {
                               return m.caption == "Error (AHL00005)" &&
                                      m.owner == platform::Window::Main &&
                                      m.icon == platform::MessageIcon::Warning;
                           }),
              messages.end());
    EXPECT_TRUE(w.told(Port::Kind::StillGrabDone));
    EXPECT_FALSE(w.told(Port::Kind::StillPictureReady));
}

// A full-speed converter fed with the camera's chunks, as the stream would.
struct NoPresenter final : pipeline::FramePresenter {
    // Discards every frame, so the converter below is driven only by chunks.
    void present(devlink::ConverterSide, const pipeline::PackedDib&) override {}
};

TEST(FullSpeedStill, KeepsTheAssembledFrameAndSavesItThroughThePixels) {
    StillWorld w(drivers::UsbSpeed::Full);
    NoPresenter nothing;
    pipeline::ConvertingConsumer consumer(nothing);
    const devlink::FrameGeometry g = devlink::geometryForSizeClass(4);
    (void)w.link.SendCameraCommand(g.resolutionCommand);  // the camera sends 256 x 192
    auto work = consumer.openConverter(devlink::ConverterSide::Full, g);
    ASSERT_TRUE(work);
    const auto raw = w.camera.renderFrame();
    // Feeds the raw frame in slices of g.chunkBytes, as the stream delivers them.
    for (std::size_t at = 0; at < raw.size(); at += g.chunkBytes)
        work->presentChunk({raw.data() + at, g.chunkBytes});
    // Cloned now because the converter is reset below, and the comparison must not depend on its
    // buffer.
    const pipeline::PackedDib assembled =
        dynamic_cast<pipeline::AssembledPicture&>(*work).assembledPicture().clone();

    w.shell.captureHeld = true;
    platform::AutoResetEvent started;
    w.stills.startFullSpeedStill(*work, started);
    ASSERT_TRUE(started.wait(10s));
    // Resetting right after started checks that the still thread already holds its own picture.
    work.reset();  // the converter frees its picture once the still has started
    ASSERT_TRUE(w.presenter.waitForShown(1));
    EXPECT_TRUE(samePixels(w.presenter.last(), assembled));

    w.saveAnswer = w.folder.filePath("full.bmp");
    w.shell.saveRequest = true;
    EXPECT_TRUE(w.requestsTaken());
    const QImage saved = QImageReader(w.saveAnswer).read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(256, 192));
    // A full-speed frame's first raw row is the top row of the picture.
    pipeline::PackedDib firstRow(256, 1);
    // 256 × 2 raw bytes are one row of 256 pixels at two bytes each, converted into a one-row
    // picture.
    pipeline::ConvertColor(firstRow.pixels(), raw.data(), 256 * 2);
    const std::uint8_t* p = firstRow.pixels();
    // Pixels are stored blue, green, red, so they are swapped into qRgb's red, green, blue order.
    EXPECT_EQ(saved.pixel(0, 0), qRgb(p[2], p[1], p[0]));
    EXPECT_TRUE(w.release());
    EXPECT_TRUE(w.port.messages().empty());
}

TEST(FullSpeedStill, WithoutAnAssembledPictureOnlyCapComesBack) {
    StillWorld w(drivers::UsbSpeed::Full);
    // A converter that is not an AssembledPicture, so the still has no picture to take and must
    // end after telling StillGrabDone.
    struct Bare final : devlink::ConverterWork {
        void presentFrame(std::span<const std::uint8_t>) override {}
        void presentChunk(std::span<const std::uint8_t>) override {}
    } bare;
    w.shell.captureHeld = true;
    platform::AutoResetEvent started;
    w.stills.startFullSpeedStill(bare, started);
    ASSERT_TRUE(started.wait(10s));
    ASSERT_TRUE(w.stills.waitForThreads(10s)) << "nothing to hold: the thread ends";
    EXPECT_TRUE(w.told(Port::Kind::StillGrabDone));
    EXPECT_FALSE(w.told(Port::Kind::StillPictureReady));
}

}  // namespace
