/*
 * Simulates a USB camera inside the process: it opens handles on configured instances, answers
 * vendor command words by changing a simulated camera state, and serves bulk reads as one
 * continuous stream of encoded frames. Each public VirtualCamera method forwards into Impl.
 * served() admits a control call only on an open handle, vendorRequest() logs a command word and
 * applies it, and bulkRead() paces or blocks a read before takeStreamBytes() copies bytes out of
 * the current frame. A held button moves a value over time, and that value is worked out on demand
 * from when the movement started rather than by a timer. Test hooks inject busy status, failing
 * requests, stalls, unplugs and removed instances.
 */
#include "drivers/virtual/virtual_camera.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "devlink/camera_commands.h"
#include "devlink/control_codes.h"
#include "drivers/virtual/picture.h"

namespace drivers {

namespace {

using Clock = std::chrono::steady_clock;
using vcam::DisplayParams;
using vcam::ImagePtr;
using vcam::LiveParams;

// How long the camera takes to answer one vendor request. Long enough that two
// requests issued at once from different threads are seen overlapping.
constexpr std::chrono::microseconds kRequestTime{200};

namespace cmd = devlink::cmd;
namespace status = devlink::cmd::status;

// The two parameters of switches and held functions.
constexpr std::uint32_t kOn = cmd::kParamA, kOff = cmd::kParamB;

// The elements a held button moves, with their range and speed.
enum class Element { None, Iris, RedGain, BlueGain, Focus, Zoom };

// The bounds an element's value is clamped to and how fast a held button moves it, in units per
// second.
struct Range {
    int lo, hi;
    double perSecond;
};

// Element::None gets an empty range with zero speed. Example: Iris moves 333 units per second, so
// a held button crosses 0 to 999 in 3 s.
Range rangeOf(Element e) {
    switch (e) {
        case Element::Zoom:
            return {0, vcam::kMaxZoom, vcam::kMaxZoom / 4.0};  // full range in 4 s
        case Element::Iris:
            return {0, 999, 999 / 3.0};
        case Element::Focus:
            return {0, 1000, 1000 / 3.0};
        case Element::RedGain:
        case Element::BlueGain:
            return {0, 255, 255 / 2.0};
        case Element::None:
            break;
    }
    return {0, 0, 0};
}

// The snapshot that kPresetSave stores and kPresetExecute restores. Its values are already
// resolved from any movement in progress.
struct Preset {
    int zoom, iris, focus, redGain, blueGain;
    bool lamp;
};

// What a frame shows; a frozen display keeps the parameters of the frame on
// screen when it froze.
struct FrameParams {
    DisplayParams display;
    // The marker's position. It advances once for each frame the stream starts while the camera is
    // moving.
    std::uint64_t markerPhase = 0;
};

// Outcome of one takeStreamBytes call: the buffer was filled, a stall was hit before any byte was
// copied, or the read was cancelled.
enum class Take { Done, Stalled, Cancelled };

}  // namespace

// Holds all the camera's state behind VirtualCamera. Each helper expects the locks named in its
// comment, and m is the lock taken last whenever locks nest.
struct VirtualCamera::Impl {
    const VirtualCameraConfig config;
    const vcam::Scene scene;

    // Loads the configured scene, or the built-in one when the path is empty. A configured count
    // of zero frames for unplug or stall takes effect at once, because the optional equals 0u only
    // when it is set to zero.
    explicit Impl(VirtualCameraConfig c)
        : config(std::move(c)),
          scene(config.scenePath.empty() ? vcam::builtInScene()
                                         : vcam::loadScene(config.scenePath)) {
        // A negative busy poll count is clamped to zero, so no poll reports busy.
        busyPollsLeft = std::max(config.busyPolls, 0);
        busyForever = config.busyForever;
        unplugAfter = config.unplugAfterFrames;
        stallAfter = config.stallAfterFrames;
        unplugged = unplugAfter == 0u;
        stalled = stallAfter == 0u;
    }

    // Every public call runs on its caller's thread; the camera has no thread of its
    // own. A bulk read blocks its caller in cv (stall, bandwidth) and composes frames
    // on that thread; vendor requests, aborts and faults from other threads wake it
    // through cv. Lock order: streamMutex, then pictureMutex, then m. Nothing is
    // composed and nobody sleeps while holding m.
    mutable std::mutex m;
    // Each event that can end a wait notifies all waiters: abort, close, unplug, stall release,
    // unplug after N frames, and destruction.
    std::condition_variable cv;  // wakes blocked reads and the destructor

    // ---- guarded by m ----
    VirtualCameraState st;  // zoom/iris/focus/gains: value when the movement (if any) started
    // At most one element moves at a time. startValue and start let currentValue derive the value
    // at any instant.
    struct {
        Element element = Element::None;
        int direction = 0;
        Clock::time_point start;
        int startValue = 0;
    } motion;
    // Open handles and their link instances. A flat table that keeps its room: every
    // camera command opens and closes a handle, and a stream must not allocate per frame.
    struct OpenHandles {
        // Searched linearly, and the reserved room keeps opens and closes from allocating while
        // the table stays within 64 handles.
        std::vector<std::pair<devlink::DeviceHandle, int>> table;
        OpenHandles() { table.reserve(64); }
        [[nodiscard]] bool contains(devlink::DeviceHandle h) const {
            return std::any_of(table.begin(), table.end(),
                               [h](const auto& e) { return e.first == h; });
        }
        void emplace(devlink::DeviceHandle h, int instance) { table.emplace_back(h, instance); }
        // Returns how many entries were removed; close() uses this to decide whether blocked reads
        // must be woken.
        std::size_t erase(devlink::DeviceHandle h) {
            return std::erase_if(table, [h](const auto& e) { return e.first == h; });
        }
        [[nodiscard]] std::size_t size() const { return table.size(); }
    } handles;
    // Starts at 1 and only grows, so a closed handle's number is never handed out again by this
    // camera.
    devlink::DeviceHandle nextHandle = 1;
    // Counts successful opens only, and is compared against config.vanishAfterOpens.
    int opensServed = 0;
    // Configured instances that refuse to open while listed here.
    std::set<int> removed;
    bool unplugged = false;
    bool destroying = false;
    int activeCalls = 0;  // driver calls in progress; the destructor waits for none
    bool busyForever = false;
    int busyPollsLeft = 0;
    // How many of the next requests fail whatever their word. failRequests replaces it.
    int failNext = 0;
    // Command words that fail every time until they are taken out again.
    std::set<std::uint32_t> failWords;
    bool stalled = false;
    std::optional<std::uint64_t> unplugAfter, stallAfter;
    // The wire log keeps the latest requests: a long stream sends one per frame, and
    // the camera's memory must stay flat however long it runs.
    static constexpr std::size_t kLogLimit = 100'000;
    // When the log reaches twice the limit, the oldest half goes in one erase. Example: at 200,000
    // entries the first 100,000 are dropped, and the next trim waits another 100,000 pushes.
    std::vector<RequestRecord> log;
    // The peaks record the highest number of overlapping vendor requests and bulk reads seen.
    int requestsInFlight = 0, maxInFlight = 0;
    int reads = 0, maxReads = 0, aborts = 0;
    std::uint64_t abortGeneration = 0;  // a read fails when an abort came after it started
    Clock::time_point linkFreeAt{};     // when the bulk pipe has sent everything already asked for
    // Eight image memories; command parameters 1 to 8 map to indices 0 to 7.
    std::array<ImagePtr, 8> memories{};
    // Four preset slots; command parameters 1 to 4 map to indices 0 to 3.
    std::array<std::optional<Preset>, 4> presets{};
    // divideMemory is the memory shown in two-way divide (0 in nine-way); shift counts kImageShift
    // presses since the last divide.
    int divideMemory = 0, shift = 0;
    // When false, every frame keeps the same marker phase.
    bool moving = true;
    std::uint64_t markerPhase = 0;
    std::optional<FrameParams> frozenParams;  // set while frozen
    std::optional<FrameParams> lastFrame;     // the frame the stream last started
    bool restartStream = false;               // SetResolution: drop the rest of the current frame

    // ---- guarded by pictureMutex: the last composed pictures ----
    std::mutex pictureMutex;
    // The key of livePicture. Composition runs again only when the live parameters change.
    std::optional<LiveParams> liveKey;
    ImagePtr livePicture;
    // The key of displayPicture, compared in the same way against a frame's display parameters.
    std::optional<DisplayParams> displayKey;
    ImagePtr displayPicture;
    struct EncodedKey {
        DisplayParams display;
        int width, height;
        bool operator==(const EncodedKey&) const = default;
    };
    // One encoded frame per frame size, so that switching between the display
    // modes (as a viewer does at every mode change) costs no new encoding.
    std::vector<std::pair<EncodedKey, std::shared_ptr<const std::vector<std::uint8_t>>>>
        encodedCache;

    // Linear search over the few cached sizes; returns null on a miss.
    std::shared_ptr<const std::vector<std::uint8_t>> cachedEncoding(const EncodedKey& key) const {
        for (const auto& [k, bytes] : encodedCache)
            if (k == key) return bytes;
        return nullptr;
    }
    void storeEncoding(const EncodedKey& key,
                       std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
        // Sizes encoded from another picture are out of date.
        std::erase_if(encodedCache,
                      [&](const auto& e) { return !(e.first.display == key.display); });
        // Called only after a miss, so no two entries share a key.
        encodedCache.emplace_back(key, std::move(bytes));
    }

    // ---- guarded by streamMutex: the byte stream on the picture pipe ----
    std::mutex streamMutex;
    // The frame being sent, and the index of its next byte. Both start at 0, so the first read
    // finds the offset at the end and starts a frame.
    std::vector<std::uint8_t> frame;
    std::size_t frameOffset = 0;

    // ---------------------------------------------------------------- state (m held)

    static int VirtualCameraState::*fieldOf(Element e) {
        // Maps an element to its member in VirtualCameraState. None yields null, which storedValue
        // must never dereference.
        switch (e) {
            case Element::Zoom:
                return &VirtualCameraState::zoom;
            case Element::Iris:
                return &VirtualCameraState::iris;
            case Element::Focus:
                return &VirtualCameraState::focus;
            case Element::RedGain:
                return &VirtualCameraState::redGain;
            case Element::BlueGain:
                return &VirtualCameraState::blueGain;
            case Element::None:
                break;
        }
        return nullptr;
    }

    // Only called for a real element (never Element::None).
    int& storedValue(Element e) { return st.*fieldOf(e); }

    // An element that is not moving reads its stored value; the moving one is extrapolated
    // linearly and clamped. Example: iris moving +1 from 100 reads 100 + 333 × 1.5 = 599.5,
    // rounded to 600, after 1.5 s, and 999 after 3 s, where 1099 is clamped.
    int currentValue(Element e, Clock::time_point now) {
        if (motion.element != e) return storedValue(e);
        const Range r = rangeOf(e);
        const double elapsed = std::chrono::duration<double>(now - motion.start).count();
        const double v = motion.startValue + motion.direction * r.perSecond * elapsed;
        return std::clamp(static_cast<int>(std::lround(v)), r.lo, r.hi);
    }

    // Writes the position reached into st, so later reads and a later startMotion begin from where
    // the movement stopped.
    void stopMotion(Clock::time_point now) {
        if (motion.element == Element::None) return;
        storedValue(motion.element) = currentValue(motion.element, now);
        motion.element = Element::None;
    }

    // Stopping first commits the previous element's value. Reversing the same element therefore
    // continues from its current position, not from its old start.
    void startMotion(Element e, int direction, Clock::time_point now) {
        stopMotion(now);
        motion.element = e;
        motion.direction = direction;
        motion.start = now;
        motion.startValue = storedValue(e);
    }

    // st holds the start values of a movement, so the copy has its five movable fields replaced by
    // their values at `now`.
    VirtualCameraState stateNow(Clock::time_point now) {
        VirtualCameraState s = st;
        s.zoom = currentValue(Element::Zoom, now);
        s.iris = currentValue(Element::Iris, now);
        s.focus = currentValue(Element::Focus, now);
        s.redGain = currentValue(Element::RedGain, now);
        s.blueGain = currentValue(Element::BlueGain, now);
        return s;
    }

    // Busy is reported while busyForever is set or polls remain; the countdown happens in apply's
    // kGetStatusA case.
    std::uint32_t statusABits() const {
        std::uint32_t bits = status::kSignatureA;
        if (busyForever || busyPollsLeft > 0) bits |= status::kBusyA;
        if (config.limitedModel) bits |= status::kLimitedModelA;
        if (st.hz) bits |= status::kHzA;
        if (st.aperture) bits |= status::kApertureA;
        if (st.externalInput) bits |= status::kExternalInputA;
        if (st.lamp) bits |= status::kLampA;
        return bits;
    }

    std::uint32_t statusBBits() const {
        std::uint32_t bits = status::kSignatureB;
        if (st.recalledMemory > 0) bits |= status::kImageRecalledB;
        if (st.frozen) bits |= status::kFrozenB;
        // Only the low two bits of the rotation step are packed at the rotation shift.
        bits |= static_cast<std::uint32_t>(st.rotationStep & 3) << status::kRotationShiftB;
        if (st.asksForRecallNumber) bits |= status::kAsksRecallNumberB;
        if (st.divided != 0) bits |= status::kDividedB;
        return bits;
    }

    // Resolves every movable element at `now`, so a frame shows a movement's progress.
    LiveParams liveParams(Clock::time_point now) {
        return {currentValue(Element::Zoom, now),
                currentValue(Element::Focus, now),
                currentValue(Element::Iris, now),
                st.lamp,
                currentValue(Element::RedGain, now),
                currentValue(Element::BlueGain, now),
                st.rotationStep};
    }

    // The parameters of the next frame; `advance` moves the marker on (a frame starts).
    FrameParams nextFrameParams(bool advance) {
        // A frozen display returns the saved parameters unchanged, so neither the picture nor the
        // marker advances.
        if (frozenParams) return *frozenParams;
        FrameParams f;
        f.display.live = liveParams(Clock::now());
        f.display.recalledMemory = st.recalledMemory;
        f.display.divided = st.divided;
        f.display.divideMemory = st.divided == 2 ? divideMemory : 0;
        f.display.shift = st.divided != 0 ? shift : 0;
        f.display.memories = memories;
        // A preview (advance false) shows the phase the next frame will get without changing it.
        // Example: at phase 5 a preview shows 6, and the next frame started also shows 6.
        if (moving) {
            if (advance) ++markerPhase;
            f.markerPhase = advance ? markerPhase : markerPhase + 1;
        } else {
            f.markerPhase = markerPhase;
        }
        return f;
    }

    // Applies one camera command word; returns the reply word. `saveSlot` is set when
    // the current picture must go into an image memory (composed outside the lock).
    std::uint32_t apply(std::uint32_t word, int& saveSlot) {
        // An unknown function, a parameter outside a case's accepted values, or a full-model
        // function on a limited model changes nothing and still replies with status A.
        const auto now = Clock::now();
        const std::uint32_t function = cmd::functionOf(word);
        const std::uint32_t param = cmd::parameterOf(word);
        const bool full = !config.limitedModel;
        auto toggle = [&](bool& flag) {
            if (param == kOn)
                flag = false;
            else if (param == kOff)
                flag = true;
        };
        // kOn moves the element up and kOff moves it down; any other parameter leaves the motion
        // as it is.
        auto held = [&](Element e) {
            if (param == kOn)
                startMotion(e, +1, now);
            else if (param == kOff)
                startMotion(e, -1, now);
        };
        switch (function) {
            case cmd::kAutoWhite:
                if (param == kOn) {
                    // A moving gain is stopped first; otherwise currentValue would keep
                    // extrapolating from the old start and hide the reset to 128.
                    if (motion.element == Element::RedGain || motion.element == Element::BlueGain)
                        stopMotion(now);
                    st.redGain = st.blueGain = 128;
                }
                break;
            case cmd::kAutoFocus:
                if (param == kOn) {
                    // Stopping a focus movement first makes the value of 500 stick, for the same
                    // reason as auto white.
                    if (motion.element == Element::Focus) stopMotion(now);
                    st.focus = 500;
                }
                break;
            case cmd::kLamp:
                if (param == kOn)
                    st.lamp = true;
                else if (param == kOff)
                    st.lamp = false;
                break;
            case cmd::kExt:
                toggle(st.externalInput);
                break;
            case cmd::kAperture:
                toggle(st.aperture);
                break;
            case cmd::kHz:
                toggle(st.hz);
                break;
            case cmd::kRotate:
                if (!full) break;
                // The parameter is matched against the four rotation codes; with no match the
                // rotation stays as it was.
                for (int step = 0; step < 4; ++step)
                    if (param == cmd::kRotationParams[step]) st.rotationStep = step;
                break;
            case cmd::kFreeze:
                // kOn while already frozen keeps the picture first frozen. lastFrame is the frame
                // actually on screen; a preview is used only if the stream has not started a frame
                // yet.
                if (param == kOn && !st.frozen) {
                    // The picture on screen now is the one that stays.
                    frozenParams = lastFrame ? *lastFrame : nextFrameParams(false);
                    st.frozen = true;
                } else if (param == kOff) {
                    frozenParams.reset();
                    st.frozen = false;
                }
                break;
            case cmd::kImageSave:
                // Only the slot is passed out. Composing the picture needs pictureMutex, which
                // must not be taken while m is held.
                if (full && param >= 1 && param <= 8) saveSlot = param;
                break;
            case cmd::kImageRecall:
                if (full && param >= 1 && param <= 8) {
                    st.recalledMemory = param;
                    st.divided = 0;
                    st.asksForRecallNumber = false;
                }
                break;
            case cmd::kDivide:
                if (full && param >= 1 && param <= 9) {
                    // Parameter 9 selects the nine-way divide with no memory; 1 to 8 select the
                    // two-way divide with that memory. Each divide resets the shift count and ends
                    // any recall.
                    st.divided = param == 9 ? 9 : 2;
                    divideMemory = param == 9 ? 0 : param;
                    shift = 0;
                    st.recalledMemory = 0;
                }
                break;
            case cmd::kImageShift:
                if (full && param == kOn && st.divided != 0) ++shift;
                break;
            case cmd::kImageFree:
                if (param == kOn) {
                    st.recalledMemory = 0;
                    st.divided = 0;
                    st.asksForRecallNumber = false;
                    st.rotationStep = 0;
                    st.frozen = false;
                    frozenParams.reset();
                }
                break;
            case cmd::kPresetSave:
                if (full && param >= 1 && param <= 4) {
                    // Captures values mid-movement without stopping the movement.
                    presets[param - 1u] = Preset{
                        currentValue(Element::Zoom, now),     currentValue(Element::Iris, now),
                        currentValue(Element::Focus, now),    currentValue(Element::RedGain, now),
                        currentValue(Element::BlueGain, now), st.lamp};
                }
                break;
            case cmd::kPresetExecute:
                if (full && param >= 1 && param <= 4 && presets[param - 1u]) {
                    // Motion is stopped first so extrapolation cannot override the restored
                    // values.
                    stopMotion(now);
                    const Preset& p = *presets[param - 1u];
                    st.zoom = p.zoom;
                    st.iris = p.iris;
                    st.focus = p.focus;
                    st.redGain = p.redGain;
                    st.blueGain = p.blueGain;
                    st.lamp = p.lamp;
                }
                break;
            case cmd::kIris:
                held(Element::Iris);
                break;
            case cmd::kRed:
                held(Element::RedGain);
                break;
            case cmd::kBlue:
                held(Element::BlueGain);
                break;
            case cmd::kFocus:
                held(Element::Focus);
                break;
            case cmd::kZoom:
                held(Element::Zoom);
                break;
            case cmd::kMotionStop:
                if (param == kOn) stopMotion(now);
                break;
            case cmd::kSetResolution:
                if (param <= 2) {
                    // Parameters 0, 1 and 2 give 1024×768, 512×384 and 256×192. restartStream
                    // makes the stream drop the rest of the frame at the old size.
                    st.width = 1024 >> param;
                    st.height = 768 >> param;
                    restartStream = true;
                }
                break;
            case cmd::kExitNotice:
                if (param == kOn) st.exitNoticed = true;
                break;
            case cmd::kGetStatusA:
                if (param == 0) {
                    const std::uint32_t reply = statusABits();
                    // The countdown follows the reply, so the reply that reports busy counts as
                    // one poll. With busyPolls 2, the first two polls read busy and the third does
                    // not.
                    if (busyPollsLeft > 0) --busyPollsLeft;
                    return reply;
                }
                break;
            case cmd::kGetStatusB:
                if (param == 0) return statusBBits();
                break;
            case cmd::kGetIris:
                if (param == 0)
                    return (cmd::kGetIris << 24) |
                           static_cast<std::uint32_t>(currentValue(Element::Iris, now));
                break;
            case cmd::kGetZoom:
                if (param == 0)
                    return (cmd::kGetZoom << 24) |
                           static_cast<std::uint32_t>(currentValue(Element::Zoom, now));
                break;
            default:
                break;
        }
        return statusABits();
    }

    // `generation` is the abort generation when the read started, so any abort issued after that
    // cancels the read. A closed handle also cancels it.
    bool cancelled(std::uint64_t generation, devlink::DeviceHandle handle) const {
        return destroying || unplugged || abortGeneration != generation ||
               !handles.contains(handle);
    }

    // ---------------------------------------------------------------- pictures

    // The live picture for `p`, composed if it is not the last one. pictureMutex held.
    ImagePtr livePictureFor(const LiveParams& p) {
        // The live picture is composed again only when the parameters differ from the cached key.
        if (!liveKey || *liveKey != p) {
            livePicture = vcam::composeLive(*scene.image, p);
            liveKey = p;
        }
        return livePicture;
    }

    // Raw bytes of the frame with these parameters, without the marker.
    std::shared_ptr<const std::vector<std::uint8_t>> encodedFrame(const FrameParams& f, int width,
                                                                  int height) {
        std::lock_guard lock(pictureMutex);
        // A raw scene ignores display parameters. Its native size is served as stored, and other
        // sizes are encoded from the raw picture under an empty display key, so storeEncoding
        // never evicts one raw size for another.
        if (scene.isRaw()) {
            if (width == scene.rawWidth && height == scene.rawHeight) return scene.rawFrame;
            const EncodedKey key{{}, width, height};
            if (auto hit = cachedEncoding(key)) return hit;
            auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
                vcam::encodeFrame(*scene.rawPicture, width, height));
            storeEncoding(key, bytes);
            return bytes;
        }
        const EncodedKey key{f.display, width, height};
        if (auto hit = cachedEncoding(key)) return hit;
        // The display picture is composed again only for new display parameters, and the live
        // picture is built only when that display shows it.
        if (!displayKey || *displayKey != f.display) {
            const ImagePtr live = f.display.showsLive() ? livePictureFor(f.display.live) : nullptr;
            displayPicture = vcam::composeDisplay(live, f.display);
            displayKey = f.display;
        }
        std::vector<std::uint8_t> encoded = vcam::encodeFrame(*displayPicture, width, height);
        // At high speed the camera sends the bottom row first (the viewer puts the
        // first row it receives at the bottom of the picture); at full speed the top
        // row comes first. The rows are put in sending order once per encoding.
        if (bottomRowFirst()) {
            const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
            // Two bytes per pixel. Example: height 4 swaps rows 0 and 3, then rows 1 and 2; the
            // middle row of an odd height stays in place.
            for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
                std::swap_ranges(encoded.begin() + top * rowBytes,
                                 encoded.begin() + (top + 1) * rowBytes,
                                 encoded.begin() + bottom * rowBytes);
        }
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(encoded));
        storeEncoding(key, bytes);
        return bytes;
    }

    [[nodiscard]] bool bottomRowFirst() const { return config.speed == UsbSpeed::High; }

    // Writes the whole frame for `f` into `out` (resized).
    void composeFrame(const FrameParams& f, int width, int height, std::vector<std::uint8_t>& out) {
        const auto bytes = encodedFrame(f, width, height);
        // The shared cached bytes are copied first, so drawing the marker leaves the cache
        // unchanged; because of that, the marker is drawn again on every frame.
        out.assign(bytes->begin(), bytes->end());
        if (scene.isRaw()) return;
        // The marker is drawn only when the scene has a ruler and the marker's scene position maps
        // onto the display being shown.
        if (scene.rulerStart)
            if (const auto at =
                    vcam::sceneToDisplay(vcam::markerPosition(scene, f.markerPhase), f.display))
                vcam::drawMarker(out, width, height, *at, bottomRowFirst());
    }

    // ---------------------------------------------------------------- stream

    // Fills `out` with the next bytes of the picture stream. streamMutex held, m not.
    Take takeStreamBytes(std::span<std::uint8_t> out, std::uint64_t generation,
                         devlink::DeviceHandle handle) {
        // Loops until `out` is full, possibly across several frames. Example: with 4 bytes left in
        // a frame and a 10-byte read, it copies 4 bytes, starts the next frame, and copies 6 more.
        std::size_t done = 0;
        while (done < out.size()) {
            FrameParams params;
            int width = 0, height = 0;
            bool startFrame = false;
            {
                std::lock_guard lock(m);
                // Cancellation is checked under m before each chunk, so an abort, close or unplug
                // ends a long read between chunks.
                if (cancelled(generation, handle)) return Take::Cancelled;
                // A stall applies only before the first byte. A read that has begun copying
                // finishes, and Stalled sends bulkRead back to wait.
                if (done == 0 && stalled) return Take::Stalled;
                if (restartStream) {
                    // Moving the offset to the end makes the check below start a new frame at the
                    // new size straight away.
                    frameOffset = frame.size();
                    restartStream = false;
                }
                if (frameOffset >= frame.size()) {
                    params = nextFrameParams(true);
                    lastFrame = params;
                    width = st.width;
                    height = st.height;
                    startFrame = true;
                }
            }
            // Composition runs without m, as the lock rule requires. frame and frameOffset are
            // guarded by streamMutex, which the caller holds.
            if (startFrame) {
                composeFrame(params, width, height, frame);
                frameOffset = 0;
            }
            const std::size_t n = std::min(out.size() - done, frame.size() - frameOffset);
            std::memcpy(out.data() + done, frame.data() + frameOffset, n);
            frameOffset += n;
            done += n;
            if (frameOffset == frame.size()) {
                std::lock_guard lock(m);
                // Counts completed frames. Each threshold fires once and is then cleared. The
                // unplug wakes other waiters, and this read ends Cancelled at its next chunk, or
                // Done if the buffer is already full.
                ++st.framesDelivered;
                if (unplugAfter && st.framesDelivered >= *unplugAfter) {
                    unplugged = true;
                    unplugAfter.reset();
                    cv.notify_all();
                }
                if (stallAfter && st.framesDelivered >= *stallAfter) {
                    stalled = true;
                    stallAfter.reset();
                }
            }
        }
        return Take::Done;
    }

    bool bulkRead(devlink::DeviceHandle handle, std::span<std::uint8_t> out) {
        std::unique_lock lock(m);
        if (cancelled(abortGeneration, handle)) return false;
        // An abort issued after this point fails the read, even while it is waiting on a stall or
        // on bandwidth.
        const std::uint64_t generation = abortGeneration;
        maxReads = std::max(maxReads, ++reads);
        bool ok = false;
        for (;;) {
            // Waits while reads are stalled and then checks cancellation again, because the wait
            // also ends on cancellation.
            cv.wait(lock, [&] { return cancelled(generation, handle) || !stalled; });
            if (cancelled(generation, handle)) break;
            if (config.bytesPerSecond > 0) {
                // The pipe carries bytesPerSecond: this read ends that long after the
                // later of its start and the end of what was asked for before it.
                const auto transfer = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(out.size()) /
                                                  static_cast<double>(config.bytesPerSecond)));
                // Reads queue behind each other on the pipe. Example: at 1,000,000 bytes per
                // second, two back-to-back 500,000-byte reads end 0.5 s and 1 s after the first
                // one starts.
                const auto completion = std::max(Clock::now(), linkFreeAt) + transfer;
                linkFreeAt = completion;
                if (cv.wait_until(lock, completion,
                                  [&] { return cancelled(generation, handle); })) {
                    // Nothing was sent: a later read does not wait for this one.
                    if (linkFreeAt == completion) linkFreeAt = Clock::now();
                    break;
                }
            }
            // m is released before taking streamMutex, which comes earlier in the lock order.
            lock.unlock();
            Take take;
            {
                std::lock_guard stream(streamMutex);
                take = takeStreamBytes(out, generation, handle);
            }
            lock.lock();
            if (take == Take::Done) ok = true;
            // Only Stalled loops back to wait; Done and Cancelled both end the read.
            if (take != Take::Stalled) break;
        }
        --reads;
        return ok;
    }

    // ---------------------------------------------------------------- requests

    bool vendorRequest(devlink::DeviceHandle handle, std::uint32_t word,
                       std::span<std::uint8_t, devlink::kReplySize> reply,
                       std::uint32_t& bytesReturned) {
        std::uint32_t replyWord = 0;
        int saveSlot = 0;
        bool ok = false;
        {
            std::lock_guard lock(m);
            // Requests on an unplugged camera or an unknown handle are not logged and are not
            // counted as in flight.
            if (unplugged || !handles.contains(handle)) return false;
            maxInFlight = std::max(maxInFlight, ++requestsInFlight);
            // A failing request is still logged, with ok false, but it never changes the state.
            ok = !failWords.contains(word);
            if (ok && failNext > 0) {
                --failNext;
                ok = false;
            }
            if (log.size() >= 2 * kLogLimit) log.erase(log.begin(), log.begin() + kLogLimit);
            log.push_back({word, handle, Clock::now(), ok});
            if (ok) replyWord = apply(word, saveSlot);
        }
        // The memory is filled after m is released, because saveMemory takes pictureMutex before
        // m.
        if (saveSlot != 0) saveMemory(saveSlot);
        // The delay runs outside the lock, so requests from several threads overlap and raise
        // maxInFlight.
        std::this_thread::sleep_for(kRequestTime);
        {
            std::lock_guard lock(m);
            --requestsInFlight;
        }
        if (!ok) return false;
        devlink::replyBytesFromWord(replyWord, reply);
        bytesReturned = devlink::kReplySize;
        return true;
    }

    // Stores what the camera sees now in image memory `slot`.
    void saveMemory(int slot) {
        if (scene.isRaw()) return;  // a recorded frame passes through without processing
        // pictureMutex is held throughout, and m is taken only briefly inside it, which keeps the
        // lock order.
        std::lock_guard pictures(pictureMutex);
        LiveParams params;
        {
            std::lock_guard lock(m);
            params = liveParams(Clock::now());
        }
        const ImagePtr picture = livePictureFor(params);
        std::lock_guard lock(m);
        memories[static_cast<std::size_t>(slot - 1)] = picture;
    }

    bool pipeInfo(std::span<std::uint8_t> output, std::uint32_t& bytesReturned) const {
        // The packet size is 512 at high speed and 64 otherwise. Following the USB endpoint
        // address convention, 0x01 is an OUT pipe and 0x82 is an IN pipe.
        const std::uint16_t packet = config.speed == UsbSpeed::High ? 512 : 64;
        devlink::PipeInfo info;
        info.pipeCount = 2;
        info.pipes[0] = {packet, 0x01, 0, devlink::PipeInfo::PipeType::Bulk, 1, 0x10000, 0};
        info.pipes[1] = {packet, 0x82, 0, devlink::PipeInfo::PipeType::Bulk, 2, 0x400000, 0};
        const std::size_t written = info.encode(output);
        // A zero-byte encoding is reported as failure, and bytesReturned is left untouched.
        if (written == 0) return false;
        bytesReturned = static_cast<std::uint32_t>(written);
        return true;
    }

    bool abortPipe() {
        std::lock_guard lock(m);
        if (unplugged) return false;
        // Bumping the generation cancels every read that started before it; later reads capture
        // the new value and run normally.
        ++abortGeneration;
        ++aborts;
        cv.notify_all();
        return true;
    }

    // Serves one control call on an open handle while the camera is attached; the
    // destructor waits until no call is inside.
    template <typename Serve>
    bool served(devlink::DeviceHandle handle, Serve serve) {
        {
            // The check and the increment happen under one lock, so once destroying is set no new
            // call can enter.
            std::lock_guard lock(m);
            if (destroying || unplugged || !handles.contains(handle)) return false;
            ++activeCalls;
        }
        const bool ok = serve();
        std::lock_guard lock(m);
        // The last call to leave wakes the destructor that is waiting for activeCalls to reach
        // zero.
        if (--activeCalls == 0 && destroying) cv.notify_all();
        return ok;
    }
};

// -------------------------------------------------------------------- VirtualCamera

VirtualCamera::VirtualCamera(VirtualCameraConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

// Blocked reads see destroying through cancelled() and return false, which lets activeCalls fall
// to zero.
VirtualCamera::~VirtualCamera() {
    // Wake every blocked read (they fail) and wait until no call is inside.
    std::unique_lock lock(impl_->m);
    impl_->destroying = true;
    impl_->cv.notify_all();
    impl_->cv.wait(lock, [this] { return impl_->activeCalls == 0; });
}

devlink::DeviceHandle VirtualCamera::openInstance(int instance) {
    std::lock_guard lock(impl_->m);
    // Once the camera is destroying or unplugged, every open fails.
    if (impl_->destroying || impl_->unplugged) return devlink::kInvalidHandle;
    const auto& present = impl_->config.instances;
    if (std::find(present.begin(), present.end(), instance) == present.end() ||
        impl_->removed.contains(instance))
        return devlink::kInvalidHandle;
    // After vanishAfterOpens successful opens, every further open fails, even on a listed
    // instance.
    if (impl_->config.vanishAfterOpens && impl_->opensServed >= *impl_->config.vanishAfterOpens)
        return devlink::kInvalidHandle;
    ++impl_->opensServed;
    const devlink::DeviceHandle handle = impl_->nextHandle++;
    impl_->handles.emplace(handle, instance);
    return handle;
}

void VirtualCamera::close(devlink::DeviceHandle handle) {
    std::lock_guard lock(impl_->m);
    // Closing an unknown handle changes nothing and wakes no one.
    if (impl_->handles.erase(handle) != 0) impl_->cv.notify_all();  // reads on it fail
}

bool VirtualCamera::pipeInfo(devlink::DeviceHandle handle, std::span<std::uint8_t> output,
                             std::uint32_t& bytesReturned) {
    return impl_->served(handle, [&] { return impl_->pipeInfo(output, bytesReturned); });
}

bool VirtualCamera::vendorRequest(devlink::DeviceHandle handle,
                                  const devlink::VendorRequest& request,
                                  std::span<std::uint8_t, devlink::kReplySize> reply,
                                  std::uint32_t& bytesReturned) {
    return impl_->served(handle, [&] {
        return impl_->vendorRequest(handle, request.commandWord(), reply, bytesReturned);
    });
}

bool VirtualCamera::readPicture(devlink::DeviceHandle handle, std::span<std::uint8_t> output,
                                std::uint32_t& bytesReturned) {
    return impl_->served(handle, [&] {
        if (!impl_->bulkRead(handle, output)) return false;
        // On success the whole buffer is reported as filled, because takeStreamBytes only returns
        // Done once `out` is full.
        bytesReturned = static_cast<std::uint32_t>(output.size());
        return true;
    });
}

bool VirtualCamera::abortPicture(devlink::DeviceHandle handle) {
    return impl_->served(handle, [&] { return impl_->abortPipe(); });
}

// Open handles stay in the table, but served() and vendorRequest() refuse them from now on, and
// blocked reads wake and fail.
void VirtualCamera::unplug() {
    std::lock_guard lock(impl_->m);
    impl_->unplugged = true;
    impl_->cv.notify_all();
}

void VirtualCamera::setBusyForever(bool on) {
    std::lock_guard lock(impl_->m);
    impl_->busyForever = on;
}

void VirtualCamera::failRequests(int count) {
    std::lock_guard lock(impl_->m);
    // Replaces any pending count instead of adding to it; a negative count becomes zero.
    impl_->failNext = std::max(count, 0);
}

void VirtualCamera::failRequestsMatching(std::uint32_t word, bool on) {
    std::lock_guard lock(impl_->m);
    if (on)
        impl_->failWords.insert(word);
    else
        impl_->failWords.erase(word);
}

void VirtualCamera::stallReads(bool on) {
    std::lock_guard lock(impl_->m);
    impl_->stalled = on;
    // Releasing a stall also cancels a pending stall-after-frames, so it will not fire later.
    if (!on) impl_->stallAfter.reset();
    impl_->cv.notify_all();
}

void VirtualCamera::setRemovedInstances(std::vector<int> instances) {
    std::lock_guard lock(impl_->m);
    // Replaces the whole set; an empty vector lets every configured instance open again.
    impl_->removed = std::set<int>(instances.begin(), instances.end());
}

void VirtualCamera::pressRecallOnCamera() {
    std::lock_guard lock(impl_->m);
    impl_->st.asksForRecallNumber = true;
}

std::vector<RequestRecord> VirtualCamera::requestLog() const {
    std::lock_guard lock(impl_->m);
    // Returns a copy, so the caller can read it while requests keep arriving.
    return impl_->log;
}

void VirtualCamera::clearRequestLog() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
}

int VirtualCamera::maxRequestsInFlight() const {
    std::lock_guard lock(impl_->m);
    return impl_->maxInFlight;
}

int VirtualCamera::openHandles() const {
    std::lock_guard lock(impl_->m);
    return static_cast<int>(impl_->handles.size());
}

int VirtualCamera::readsInFlight() const {
    std::lock_guard lock(impl_->m);
    return impl_->reads;
}

int VirtualCamera::maxReadsInFlight() const {
    std::lock_guard lock(impl_->m);
    return impl_->maxReads;
}

int VirtualCamera::abortsServed() const {
    std::lock_guard lock(impl_->m);
    return impl_->aborts;
}

VirtualCameraState VirtualCamera::state() const {
    std::lock_guard lock(impl_->m);
    return impl_->stateNow(Clock::now());
}

std::uint32_t VirtualCamera::statusA() const {
    std::lock_guard lock(impl_->m);
    return impl_->statusABits();
}

std::uint32_t VirtualCamera::statusB() const {
    std::lock_guard lock(impl_->m);
    return impl_->statusBBits();
}

// Composes the frame the stream would send next, without advancing the marker or touching the
// stream's bytes.
std::vector<std::uint8_t> VirtualCamera::renderFrame() const {
    FrameParams params;
    int width = 0, height = 0;
    {
        std::lock_guard lock(impl_->m);
        // Only the parameters are read under m; composition happens after the lock is released.
        params = impl_->nextFrameParams(false);
        width = impl_->st.width;
        height = impl_->st.height;
    }
    std::vector<std::uint8_t> out;
    impl_->composeFrame(params, width, height, out);
    return out;
}

void VirtualCamera::setMoving(bool on) {
    std::lock_guard lock(impl_->m);
    // Takes effect from the next frame started; a frozen display is unaffected.
    impl_->moving = on;
}

}  // namespace drivers
