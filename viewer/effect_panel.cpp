/*
 * Connects the image-effect panel's skinned controls to the shared effect settings. The
 * constructor sets the slider ranges, loads the stored values into the controls and hides every
 * slider. It also adds the disabled, hidden Stretching controls and binds each command id to
 * choose, reset or close, while the histogram box and slider signals write the settings directly.
 * choose stores the chosen button's code from the table, then redraws the other effect buttons and
 * shows only that effect's slider. The event filter and close switch the "DIP" buttons through the
 * callback given at construction.
 */
#include "viewer/effect_panel.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "viewer/skin_button.h"
#include "viewer/skinned_window.h"

namespace viewer {

namespace {

namespace effect = pipeline::effect;

// Control ids on the panel's skin, looked up with window_.control() or bound with onCommand().
constexpr int kNormal = 2129;
constexpr int kGray = 2128;
constexpr int kHistogramBox = 2131;
constexpr int kNegative = 2130;
constexpr int kBinary = 2132;
constexpr int kThresholdSlider = 2133;
constexpr int kEdges = 2137;
constexpr int kRotate = 2139;
constexpr int kRotationSlider = 2140;
constexpr int kEmboss = 2138;
constexpr int kSharpen = 2142;
constexpr int kSharpnessSlider = 2143;
constexpr int kThresholdField = 2145;
constexpr int kAngleField = 2141;
constexpr int kSharpnessField = 2146;
constexpr int kReset = 2144;
constexpr int kClose = 2;
// "Stretching" and its two sliders: part of the panel, but without a function.
constexpr int kStretching = 2134;
constexpr int kStretchSliders[] = {2135, 2136};

// The effect buttons and the code each one stores (Normal and B/W keep the
// histogram bit).
struct EffectButton {
    int id;
    std::uint8_t code;
    int slider;  // 0: none
};
// choose and showSliderOf search this table by id; an id not in it, such as kReset, matches no
// entry.
constexpr EffectButton kEffectButtons[] = {
    {kNormal, effect::kColor, 0},      {kGray, effect::kGray, 0},
    {kNegative, effect::kNegative, 0}, {kBinary, effect::kBinary, kThresholdSlider},
    {kEdges, effect::kEdges, 0},       {kRotate, effect::kRotate, kRotationSlider},
    {kEmboss, effect::kEmboss, 0},     {kSharpen, effect::kSharpen, kSharpnessSlider},
};
constexpr int kSliders[] = {kThresholdSlider, kRotationSlider, kSharpnessSlider};

}  // namespace

EffectPanel::EffectPanel(SkinnedWindow& window, pipeline::EffectSettings& settings,
                         const devlink::ShellState& shell, std::function<void(bool)> setDipEnabled)
    : QObject(&window),
      window_(window),
      settings_(settings),
      shell_(shell),
      setDipEnabled_(std::move(setDipEnabled)) {
    auto slider = [&](int id) { return qobject_cast<QSlider*>(window_.control(id)); };
    // Ranges come before showValues because setValue clamps to the current range. The rotation
    // slider's 0..360 shows as -180..180 in the angle field.
    slider(kThresholdSlider)->setRange(16, 251);
    slider(kRotationSlider)->setRange(0, 360);
    slider(kSharpnessSlider)->setRange(0, 16);
    // The sliders are hidden until an effect that owns one is chosen.
    showValues();
    for (int id : kSliders) slider(id)->hide();
    // They stay off and, having no place on the skin, out of sight.
    window_.addControl(kStretching,
                       new QPushButton(QStringLiteral("Stretching"), window_.client()));
    for (int id : kStretchSliders)
        window_.addControl(id, new QSlider(Qt::Horizontal, window_.client()));
    for (int id : {kStretching, kStretchSliders[0], kStretchSliders[1]}) {
        window_.control(id)->setEnabled(false);
        window_.control(id)->hide();
    }

    // Each lambda captures its own id by value, so every button calls choose with its own id.
    for (const EffectButton& b : kEffectButtons)
        window_.onCommand(b.id, [this, id = b.id] { choose(id); });
    window_.onCommand(kReset, [this] { reset(); });
    window_.onCommand(kClose, [this] { close(); });

    auto* box = qobject_cast<QCheckBox*>(window_.control(kHistogramBox));
    connect(box, &QCheckBox::clicked, this, [this](bool checked) {
        const std::uint8_t code = settings_.effectCode.load();
        // The complement is an int with its high bits set; masking with 0xFF keeps the stored code
        // within a byte. Unchecking clears only the histogram bit and leaves the effect bits as
        // they are.
        settings_.effectCode =
            checked ? (code | effect::kHistogramBit) : (code & ~effect::kHistogramBit & 0xFF);
    });
    // The sliders store their position while they are dragged.
    connect(slider(kThresholdSlider), &QSlider::valueChanged, this, [this](int v) {
        settings_.binaryThreshold = static_cast<std::uint8_t>(v);
        qobject_cast<QLabel*>(window_.control(kThresholdField))->setNum(v);
    });
    connect(slider(kRotationSlider), &QSlider::valueChanged, this, [this](int v) {
        settings_.rotationSetting = v;
        // For example, a slider position of 90 shows as -90.
        qobject_cast<QLabel*>(window_.control(kAngleField))->setNum(v - 180);
    });
    connect(slider(kSharpnessSlider), &QSlider::valueChanged, this, [this](int v) {
        settings_.sharpnessSetting = v;
        qobject_cast<QLabel*>(window_.control(kSharpnessField))->setNum(v);
    });
    // The filter watches the panel window itself so that it sees its Show event.
    window_.installEventFilter(this);
}

bool EffectPanel::eventFilter(QObject* watched, QEvent* event) {
    // While the panel is open the "DIP" buttons that open it are off.
    if (watched == &window_ && event->type() == QEvent::Show) setDipEnabled_(false);
    // Returning false lets every event, Show included, go on as normal.
    return false;
}

void EffectPanel::showValues() {
    // The blockers stop setValue from emitting valueChanged, so loading the controls writes
    // nothing back into the settings.
    const QSignalBlocker blockThreshold(window_.control(kThresholdSlider));
    const QSignalBlocker blockRotation(window_.control(kRotationSlider));
    const QSignalBlocker blockSharpness(window_.control(kSharpnessSlider));
    qobject_cast<QSlider*>(window_.control(kThresholdSlider))
        ->setValue(settings_.binaryThreshold.load());
    qobject_cast<QSlider*>(window_.control(kRotationSlider))
        ->setValue(settings_.rotationSetting.load());
    qobject_cast<QSlider*>(window_.control(kSharpnessSlider))
        ->setValue(settings_.sharpnessSetting.load());
    qobject_cast<QLabel*>(window_.control(kThresholdField))
        ->setNum(static_cast<int>(settings_.binaryThreshold.load()));
    qobject_cast<QLabel*>(window_.control(kAngleField))
        ->setNum(settings_.rotationSetting.load() - 180);
    qobject_cast<QLabel*>(window_.control(kSharpnessField))
        ->setNum(settings_.sharpnessSetting.load());
}

void EffectPanel::choose(int buttonId) {
    auto* box = qobject_cast<QCheckBox*>(window_.control(kHistogramBox));
    for (const EffectButton& b : kEffectButtons) {
        if (b.id != buttonId) continue;
        // For example, with the histogram bit set, pressing Normal stores the bit together with
        // kColor.
        if (b.id == kNormal || b.id == kGray) {
            // Colour and grey keep the histogram wish.
            settings_.effectCode = (settings_.effectCode.load() & effect::kHistogramBit) | b.code;
            box->setEnabled(true);
        } else {
            settings_.effectCode = b.code;
            // setChecked does not emit clicked, so the histogram lambda does not run here. The bit
            // is already gone because the whole code was replaced.
            box->setChecked(false);
            box->setEnabled(false);
        }
    }
    redrawEffectButtons(buttonId);
    showSliderOf(buttonId);
}

void EffectPanel::showSliderOf(int buttonId) {
    // own stays 0 for a button without a slider or an id not in the table, and then every slider
    // is hidden.
    int own = 0;
    for (const EffectButton& b : kEffectButtons)
        if (b.id == buttonId) own = b.slider;
    for (int id : kSliders)
        if (id != own) window_.control(id)->hide();
    if (own != 0) {
        window_.control(own)->show();
        // The shown slider also takes the keyboard focus.
        window_.control(own)->setFocus();
    }
}

void EffectPanel::redrawEffectButtons(int chosen) {
    // A disable and enable redraws a button whole, with the look its selector
    // remembers: only the chosen effect stays lit.
    for (const EffectButton& b : kEffectButtons) {
        if (b.id == chosen) continue;
        window_.control(b.id)->setEnabled(false);
        window_.control(b.id)->setEnabled(true);
    }
}

void EffectPanel::reset() {
    // showValues must follow settings_.reset() so the sliders and fields match the restored
    // values. The histogram box is enabled again, but its check state is left as it was.
    settings_.reset();
    showValues();
    window_.control(kHistogramBox)->setEnabled(true);
    // kReset matches no effect button, so all eight are redrawn. showSliderOf(kNormal) then hides
    // every slider, because Normal owns none.
    redrawEffectButtons(kReset);
    showSliderOf(kNormal);
}

void EffectPanel::close() {
    window_.hide();
    // At USB 2.0 the "DIP" buttons come back unless the picture is held (the
    // restart of streaming enables them then); at USB 1.1 they stay off.
    if (shell_.usbHighSpeed.load() && !shell_.captureHeld.load()) setDipEnabled_(true);
}

}  // namespace viewer
