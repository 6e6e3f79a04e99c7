// A walk through the camera's device link on the command line: find the camera,
// wait until it is ready, learn the USB mode, drive a few functions and read one
// frame from the picture pipe, printing every step.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devlink/camera_commands.h"
#include "devlink/control_codes.h"
#include "devlink/device_link.h"
#include "drivers/driver_factory.h"
#include "pipeline/pixel_routines.h"

#include <QImage>

namespace {

using namespace std::chrono_literals;
namespace cmd = devlink::cmd;

// Copies the text unchanged except that each newline becomes the two characters backslash and n,
// so "a\nb" prints as a\nb and a message of several lines stays on one console line.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Messages and window calls become lines on the console.
class ConsolePort final : public platform::NullWindowPort {
public:
    // The caption is printed as it is and the text in quotes, escaped, so each message is exactly
    // one line of output.
    void showMessage(const platform::Message& m) override {
        std::printf("  [message] %s: \"%s\"\n", m.caption.c_str(), escaped(m.text).c_str());
    }
    // The flag is what main() checks after DetectUsbMode and at exit, so ending the main window
    // through this port turns into exit code 1.
    void endMainWindow(int result) override {
        std::printf("  [window] main window ends (%d)\n", result);
        ended = true;
    }
    // Printing the message first keeps the same order on the console as calling the two overrides
    // one after the other.
    void showMessageAndEndMainWindow(const platform::Message& m, int result) override {
        showMessage(m);
        endMainWindow(result);
    }
    // Each status word is printed as eight hex digits, zero-padded.
    void reflectStatusA(std::uint32_t w) override { std::printf("  [panel] status A %08X\n", w); }
    void reflectStatusB(std::uint32_t w) override { std::printf("  [panel] status B %08X\n", w); }
    bool ended = false;
};

// Each flag is found by masking the word with its status constant; only the rotation step is a
// field of several bits rather than a single flag.
void describeStatus(std::uint32_t a, std::uint32_t b) {
    namespace st = cmd::status;
    std::printf("  status A %08X: %s, lamp %s, aperture %s, Hz %s, input %s\n", a,
                (a & st::kLimitedModelA) ? "limited model" : "full model",
                (a & st::kLampA) ? "on" : "off", (a & st::kApertureA) ? "on" : "off",
                (a & st::kHzA) ? "set" : "clear",
                (a & st::kExternalInputA) ? "external" : "internal");
    // The rotation step is masked out and then shifted down to a plain count; the divided note is
    // added only when its bit is set.
    std::printf(
        "  status B %08X: %s, rotation step %u%s\n", b, (b & st::kFrozenB) ? "frozen" : "live",
        (b & st::kRotationMaskB) >> st::kRotationShiftB, (b & st::kDividedB) ? ", divided" : "");
}

// Writes a raw frame as a picture, converted as the viewer converts it.
bool saveFrame(const std::vector<std::uint8_t>& raw, int width, int height, const char* path) {
    // The raw frame is first converted into three bytes per pixel in blue, green, red order, in a
    // buffer sized by ConvertedBytes for the raw length.
    std::vector<std::uint8_t> bgr(pipeline::ConvertedBytes(raw.size()));
    pipeline::ConvertColor(bgr.data(), raw.data(), raw.size());
    QImage image(width, height, QImage::Format_RGB888);
    // Copying one row at a time lets each row of the tightly packed buffer, width times 3 bytes,
    // land on the QImage's own scan line, which may be padded.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = image.scanLine(y);
        const std::uint8_t* from = bgr.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // The first and third bytes of each pixel trade places to turn blue, green, red into
            // the red, green, blue order that Format_RGB888 expects.
            line[3 * x] = from[3 * x + 2];
            line[3 * x + 1] = from[3 * x + 1];
            line[3 * x + 2] = from[3 * x];
        }
    }
    // QImage picks the file format from the extension of the path.
    return image.save(path);
}

// Reads one 512 x 384 frame from pipe 1, prints its mean luma and, when asked,
// saves it as a picture.
bool readFrame(devlink::DeviceLink& link, const char* snapshot) {
    // The buffer holds 512 x 384 pixels at two bytes each, 393,216 bytes.
    devlink::DeviceHandle h;
    if (!link.OpenCameraDevice(h)) return false;
    std::vector<std::uint8_t> frame(512 * 384 * 2);
    const auto pipe = devlink::encodePipeNumber(devlink::kPicturePipe);
    std::uint32_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    // The timing covers only this one bulk read, and bytes receives the count that the driver
    // reports.
    const bool ok = link.driver().control(h, devlink::kIoctlBulkRead, pipe, frame, bytes);
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    // The handle is closed before ok is checked, so a failed read leaves no device open.
    link.CloseCameraDevice(h);
    if (!ok) return false;
    std::uint64_t luma = 0;
    // Luma is taken from the odd bytes, one per pixel, and the sum is divided by the 196,608
    // pixels of the buffer.
    for (std::size_t i = 1; i < frame.size(); i += 2) luma += frame[i];
    std::printf("  read %u bytes in %.1f ms, mean luma %.1f\n", bytes, ms.count(),
                static_cast<double>(luma) / (frame.size() / 2));
    if (snapshot) {
        if (!saveFrame(frame, 512, 384, snapshot)) return false;
        std::printf("  saved the picture as %s\n", snapshot);
    }
    return true;
}

}  // namespace

// Either no arguments or exactly "--snapshot path" are accepted; any other argument count prints
// the usage and returns 2.
int main(int argc, char** argv) {
    // vz-linkdemo [--snapshot picture.png]
    const char* snapshot = nullptr;
    if (argc == 3 && std::string(argv[1]) == "--snapshot") {
        snapshot = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: vz-linkdemo [--snapshot picture.png]\n");
        return 2;
    }
    std::string error;
    auto driver = drivers::createDriverFromEnvironment(error);
    if (!driver) {
        std::fprintf(stderr, "vz-linkdemo: %s\n", error.c_str());
        return 2;
    }
    ConsolePort port;
    devlink::ShellState shell;
    // The link holds the driver, port and shell, all declared before it, for the rest of main().
    devlink::DeviceLink link(*driver, port, shell, platform::Timing{});

    std::printf("Searching VZ-30-0 ... VZ-30-31\n");
    if (!link.FindCameraDevice()) return 1;
    std::printf("  found %s\n", link.deviceLinkName().c_str());

    std::printf("Waiting for the camera\n");
    if (!link.WaitCameraReady()) {
        std::printf("  the camera did not become ready\n");
        return 1;
    }
    // The model is read from the shell state only once the wait has succeeded.
    std::printf("  ready, %s model\n", shell.limitedModel ? "limited" : "normal");

    // The detected speed is stored in the shell, and later it decides whether the exit notice is
    // sent.
    shell.usbHighSpeed = link.DetectUsbMode(platform::Window::Main);
    // A message that ended the main window during detection stops the walk here with exit code 1.
    if (port.ended) return 1;
    std::printf("USB mode: %s\n", shell.usbHighSpeed ? "USB2.0 High Speed" : "USB1.1 Full Speed");

    describeStatus(link.SendCameraCommand(cmd::GetStatusA),
                   link.SendCameraCommand(cmd::GetStatusB));

    std::printf("Lamp on, zoom towards tele for 1 s\n");
    link.SendCameraCommand(cmd::LampOn);
    link.SendCameraCommand(cmd::ZoomTele);
    std::this_thread::sleep_for(1s);
    link.SendCameraCommand(cmd::MotionStop);
    // Only the low 16 bits of the reply hold the zoom value; %4.4u pads it to four digits, so 37
    // prints as 0037.
    const std::uint32_t zoom = link.SendCameraCommand(cmd::GetZoom) & 0xFFFF;
    std::printf("  Zoom Value : %4.4u%s\n", zoom,
                cmd::isDigitalZoom(zoom) ? " (Digital Zoom)" : "");
    std::printf("  IRIS Value : %3.3u\n", link.SendCameraCommand(cmd::GetIris) & 0xFFFF);

    std::printf("Rotate one step and freeze\n");
    // RotateStep and FreezeToggle are built from a fresh status B word read just before each of
    // them, so each command starts from the camera's current state.
    link.SendCameraCommand(cmd::RotateStep(link.SendCameraCommand(cmd::GetStatusB)));
    link.SendCameraCommand(cmd::FreezeToggle(link.SendCameraCommand(cmd::GetStatusB)));
    // The status words are stored in the link before ReflectCameraStatus is called, so that call
    // comes after the fresh values are in place.
    auto& words = link.words();
    words.statusWordA = link.SendCameraCommand(cmd::GetStatusA);
    words.statusWordB = link.SendCameraCommand(cmd::GetStatusB);
    describeStatus(words.statusWordA, words.statusWordB);
    link.ReflectCameraStatus();

    std::printf("Back to live, half size picture\n");
    // A second toggle built from a fresh status B brings the picture back to live before the frame
    // is read.
    link.SendCameraCommand(cmd::FreezeToggle(link.SendCameraCommand(cmd::GetStatusB)));
    link.SendCameraCommand(*cmd::SetResolution(devlink::ModeHalf));
    if (!readFrame(link, snapshot)) {
        std::printf("  the bulk read failed\n");
        return 1;
    }
    // The exit notice is sent only when USB 2.0 High Speed was detected.
    if (shell.usbHighSpeed) link.SendCameraCommand(cmd::ExitNotice);
    std::printf("Done.\n");
    return port.ended ? 1 : 0;
}
