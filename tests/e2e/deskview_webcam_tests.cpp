// The viewer as a camera for other programs, end to end: the real viewer (offscreen)
// on the virtual camera publishing through PipeWire to a private daemon, read by
// GStreamer's pipewiresrc and by a V4L2 program under pw-v4l2. Without a session
// manager the tests link each reader to the node with pw-link (see
// tests/support/pipewire_daemon.h).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devlink/frame_stream.h"
#include "devlink/shell_state.h"
#include "drivers/virtual/virtual_camera.h"
#include "e2e/pump_until.h"
#include "pipeline/effect_settings.h"
#include "pipeline/packed_dib.h"
#include "pipeline/pixel_routines.h"
#include "support/pipewire_daemon.h"
#include "support/quick_timing.h"
#include "viewer/deskview.h"
#include "viewer/live_display.h"
#include "viewer/main_window.h"
#include "viewer/skin_button.h"

namespace {

using namespace std::chrono_literals;
using drivers::UsbSpeed;
using drivers::VirtualCamera;
using drivers::VirtualCameraConfig;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const std::string kNode = "deskview-camera";

using e2e::pumpUntil;

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The viewer on a still virtual camera at high speed, its webcam output set to
// PipeWire at 1024 x 768 in the settings, then switched to the full-screen mode,
// whose frames are 1024 x 768: the plain picture goes out as the camera's bytes.
struct WebcamViewer {
    WebcamViewer() {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NVX_VZ30"));
        store.setValue(QStringLiteral("WebcamRoute"), 2);
        store.setValue(QStringLiteral("WebcamWidth"), kWidth);
        store.setValue(QStringLiteral("WebcamHeight"), kHeight);
        store.sync();

        VirtualCameraConfig config;
        config.speed = UsbSpeed::High;
        config.bytesPerSecond = VirtualCameraConfig::defaultRate(UsbSpeed::High);
        camera = std::make_unique<VirtualCamera>(config);
        camera->setMoving(false);  // every frame the same
        viewer::DeskviewSetup setup;
        setup.driver = camera.get();
        setup.timing = testing_support::quickTiming();
        setup.lockDirectory = lockDir.path().toStdString();
        setup.screenGeometry = [] { return QRect(0, 0, 1280, 1024); };
        setup.messageBox = [this](const platform::Message& m, QWidget*) {
            messages.push_back(m.text);
        };
        deskview = std::make_unique<viewer::Deskview>(std::move(setup));
    }
    ~WebcamViewer() {
        if (!deskview->tornDown()) {
            deskview->exitCommand();
            deskview->finish();
        }
    }

    bool startInFullScreen() {
        if (!deskview->start()) return false;
        viewer::MainWindow& window = *deskview->mainWindow();
        window.button(2064)->click();  // full screen
        return pumpUntil([&] {
            return deskview->shell().displayMode.load() == devlink::ModeScreen &&
                   deskview->shell().streamingActive.load() &&
                   window.pictureView().picture().width() == kWidth;
        });
    }

    // Runs `argv` as a reader linked to the node, pumping the UI until it ends;
    // `whileReading` runs once the reader is linked.
    bool read(const std::vector<std::string>& argv, const std::string& name,
              const std::function<void()>& whileReading = {}) {
        const std::string log = daemon.runtimeDir() + "/" + name + ".log";
        testsupport::ChildProcess reader(argv, log);
        if (!reader.started() || !daemon.link(kNode, name)) {
            ADD_FAILURE() << name << " was not linked to " << kNode;
            return false;
        }
        if (whileReading) whileReading();
        std::optional<int> status;
        pumpUntil([&] {
            if (!status) status = reader.wait(0ms);
            return status.has_value();
        });
        if (status != 0) {
            const auto text = readFile(log);
            ADD_FAILURE() << name << " failed (" << (status ? *status : -1) << "):\n"
                          << std::string(text.begin(), text.end());
        }
        return status == 0;
    }
    bool readWithGStreamer(const std::string& format, int frames, const std::filesystem::path& file,
                           const std::function<void()>& whileReading = {}) {
        return read(
            {"gst-launch-1.0", "-q", "pipewiresrc", "client-name=vz-gst-reader",
             "target-object=" + kNode, "always-copy=true", "num-buffers=" + std::to_string(frames),
             "!", "video/x-raw,format=" + format, "!", "filesink", "location=" + file.string()},
            "vz-gst-reader", whileReading);
    }

    // The last whole frame of a file of frames of `bytes` each.
    static std::vector<std::uint8_t> lastFrame(const std::vector<std::uint8_t>& file,
                                               std::size_t bytes) {
        if (file.size() < bytes || file.size() % bytes != 0) return {};
        return {file.end() - static_cast<std::ptrdiff_t>(bytes), file.end()};
    }

    testsupport::PipeWireDaemon daemon;  // first made, last gone
    QTemporaryDir lockDir;
    std::unique_ptr<VirtualCamera> camera;
    std::vector<std::string> messages;
    std::unique_ptr<viewer::Deskview> deskview;
};

// The camera's frame as YUYV at video range, top row first: its groups Cr Y0 Cb Y1
// become Y0 Cb Y1 Cr, each level mapped from 0..255 to 16..235 (luma) or 16..240
// (chroma), and its first row is the picture's bottom row.
std::vector<std::uint8_t> expectedYuyv(const std::vector<std::uint8_t>& raw) {
    const auto luma = [](std::uint8_t y) {
        return static_cast<std::uint8_t>(16 + std::lround(y * 219.0 / 255.0));
    };
    const auto chroma = [](std::uint8_t c) {
        return static_cast<std::uint8_t>(128 + std::lround((c - 128) * 224.0 / 255.0));
    };
    const std::size_t row = kWidth * 2;
    std::vector<std::uint8_t> out(raw.size());
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* src = raw.data() + (kHeight - 1 - y) * row;
        std::uint8_t* dst = out.data() + y * row;
        for (std::size_t i = 0; i < row; i += 4) {
            dst[i] = luma(src[i + 1]);
            dst[i + 1] = chroma(src[i + 2]);
            dst[i + 2] = luma(src[i + 3]);
            dst[i + 3] = chroma(src[i]);
        }
    }
    return out;
}

TEST(DeskviewWebcam, ConsumersReceiveThePlainPictureExactlyAndTheNodeIsACamera) {
    WebcamViewer v;
    ASSERT_TRUE(v.daemon.start());
    ASSERT_TRUE(v.startInFullScreen());
    const std::filesystem::path dir = v.daemon.runtimeDir();
    const std::size_t frameBytes = std::size_t{kWidth} * kHeight * 2;
    const auto expected = expectedYuyv(v.camera->renderFrame());
    ASSERT_EQ(expected.size(), frameBytes);

    // The node as apps list it.
    const auto node = testsupport::runCommand("pw-cli info " + kNode);
    ASSERT_TRUE(node) << "no node " << kNode;
    for (const char* property : {"media.class = \"Video/Source\"", "media.role = \"Camera\"",
                                 "node.description = \"Document camera (deskview)\""}) {
        EXPECT_NE(node->find(property), std::string::npos) << property << " in\n" << *node;
    }

    ASSERT_TRUE(v.readWithGStreamer("YUY2", 4, dir / "plain.yuv"));
    const auto got = WebcamViewer::lastFrame(readFile(dir / "plain.yuv"), frameBytes);
    ASSERT_EQ(got.size(), frameBytes);
    EXPECT_TRUE(got == expected)
        << "the consumer's frame is the camera's at video range, byte for byte";

    // A V4L2 program through pw-v4l2 gets the same picture.
    ASSERT_TRUE(v.read(
        {"pw-v4l2", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "v4l2", "-input_format",
         "yuyv422", "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i",
         "/dev/video0", "-frames:v", "3", "-f", "rawvideo", "-y", (dir / "v4l2.yuv").string()},
        "ffmpeg"));
    EXPECT_TRUE(WebcamViewer::lastFrame(readFile(dir / "v4l2.yuv"), frameBytes) == expected);
    EXPECT_TRUE(v.messages.empty()) << v.messages.front();
}

TEST(DeskviewWebcam, AnEffectsPictureGoesOutAsTheConvertersMadeIt) {
    WebcamViewer v;
    ASSERT_TRUE(v.daemon.start());
    v.deskview->effects().effectCode = pipeline::effect::kNegative;
    ASSERT_TRUE(v.startInFullScreen());
    const std::filesystem::path dir = v.daemon.runtimeDir();

    // The converters' negative picture (bottom-up BGR) as top-down RGB.
    const auto raw = v.camera->renderFrame();
    pipeline::PackedDib picture(kWidth, kHeight);
    pipeline::ConvertNegative(picture.pixels(), raw.data(), raw.size());
    std::vector<std::uint8_t> expected(std::size_t{kWidth} * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* src = picture.row(kHeight - 1 - y);
        std::uint8_t* dst = expected.data() + std::size_t{kWidth} * 3 * y;
        for (int x = 0; x < kWidth; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }

    ASSERT_TRUE(v.readWithGStreamer("RGB", 4, dir / "negative.rgb"));
    const auto got = WebcamViewer::lastFrame(readFile(dir / "negative.rgb"), expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the consumer's frame is the negative picture, byte for byte";
    EXPECT_TRUE(v.messages.empty()) << v.messages.front();
}

// While the picture is held, consumers get the held picture (as RGB it is exactly the
// shown one; a repeated live frame would come from the camera's YUV instead).
TEST(DeskviewWebcam, AHeldPictureIsWhatConsumersGetWhileItIsHeld) {
    WebcamViewer v;
    ASSERT_TRUE(v.daemon.start());
    ASSERT_TRUE(v.startInFullScreen());
    viewer::Deskview& d = *v.deskview;
    d.stream()->ToggleCapture();
    ASSERT_TRUE(
        pumpUntil([&] { return d.shell().captureHeld.load() && d.shell().stillReady.load(); }));
    const QImage& shown = d.mainWindow()->pictureView().picture();
    ASSERT_TRUE(pumpUntil([&] { return d.mainWindow()->pictureView().framesShown() > 0; }));
    const QImage held = shown.convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(held.width(), kWidth);
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < kHeight; ++y)
        expected.insert(expected.end(), held.constScanLine(y), held.constScanLine(y) + kWidth * 3);

    const std::filesystem::path dir = v.daemon.runtimeDir();
    ASSERT_TRUE(v.readWithGStreamer("RGB", 3, dir / "held.rgb"));
    const auto got = WebcamViewer::lastFrame(readFile(dir / "held.rgb"), expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the consumer's frame is the held picture, byte for byte";
    EXPECT_TRUE(d.shell().captureHeld.load());
    EXPECT_TRUE(v.messages.empty()) << v.messages.front();
}

TEST(DeskviewWebcam, ADaemonRestartIsOneWarningAndTheNodeComesBackWithScaledFrames) {
    WebcamViewer v;
    ASSERT_TRUE(v.daemon.start());
    ASSERT_TRUE(v.deskview->start());  // Half: 512 x 384 pictures, scaled to the output size
    auto nodeListed = [] { return testsupport::runCommand("pw-cli info " + kNode).has_value(); };
    ASSERT_TRUE(pumpUntil(nodeListed));

    v.daemon.kill();
    ASSERT_TRUE(pumpUntil([&] { return !v.messages.empty(); }));
    EXPECT_NE(v.messages.front().find("PipeWire"), std::string::npos) << v.messages.front();
    EXPECT_TRUE(v.deskview->shell().streamingActive.load()) << "the viewer goes on";

    // The publisher tries again every second; a new daemon gets the node back.
    ASSERT_TRUE(v.daemon.start());
    ASSERT_TRUE(pumpUntil(nodeListed));
    const std::filesystem::path file = std::filesystem::path(v.daemon.runtimeDir()) / "after.yuv";
    ASSERT_TRUE(v.readWithGStreamer("YUY2", 2, file));
    EXPECT_EQ(readFile(file).size(), 2u * kWidth * kHeight * 2);
    EXPECT_EQ(v.messages.size(), 1u) << "the recovery shows no second box";
}

TEST(DeskviewWebcam, AConsumerKeepsItsSizeThroughAModeChange) {
    WebcamViewer v;
    ASSERT_TRUE(v.daemon.start());
    ASSERT_TRUE(v.deskview->start());  // Half
    ASSERT_TRUE(
        pumpUntil([] { return testsupport::runCommand("pw-cli info " + kNode).has_value(); }));
    const std::filesystem::path file = std::filesystem::path(v.daemon.runtimeDir()) / "modes.yuv";
    // Half to full screen restarts the camera's stream with frames of another size;
    // the reader, linked before, goes on at the output's size to the new picture.
    ASSERT_TRUE(v.readWithGStreamer("YUY2", 40, file,
                                    [&] { v.deskview->mainWindow()->button(2064)->click(); }));
    EXPECT_EQ(v.deskview->shell().displayMode.load(), devlink::ModeScreen);
    const auto frames = readFile(file);
    const std::size_t frameBytes = std::size_t{kWidth} * kHeight * 2;
    ASSERT_EQ(frames.size(), 40 * frameBytes);
    EXPECT_TRUE(WebcamViewer::lastFrame(frames, frameBytes) ==
                expectedYuyv(v.camera->renderFrame()));
    EXPECT_TRUE(v.messages.empty()) << v.messages.front();
}

}  // namespace
