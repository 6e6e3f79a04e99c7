/*
 * Loads and saves the viewer's options in a per-user native settings store and edits them in a
 * fixed-size dialog. The constructor builds the widgets, then load() reads the store, or writes
 * first-run defaults into it, and copies delay, full-resolution and safe-mode values into the
 * shared shell and full-screen state. Each program-initiated show re-reads the store into the
 * widgets, so the widgets only hold pending edits. save() writes the widgets back, updates delay
 * and safe mode at once and raises webcamChanged only when the webcam choice differs from the last
 * one loaded or saved.
 */
#include "viewer/option_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "devlink/shell_state.h"
#include "platform/messages.h"
#include "viewer/full_screen_state.h"

namespace viewer {

namespace {

constexpr char kQuickCap[] = "QuickCap";
constexpr char kDelayTime[] = "DelayTime";
constexpr char kAlwaysFull[] = "AlwaysFull";
constexpr char kSafeMode[] = "SafeMode";
constexpr char kVersion[] = "Version";

// Written once, when the store is created; nothing reads it back.
constexpr char kVersionText[] = "VZ-7 USB Document Camera Viewer 1.6.0.1";

// Milliseconds, while the slider and its label work in whole seconds.
constexpr std::uint32_t kDefaultDelayMs = 5000;
constexpr int kMaxDelaySeconds = 30;

// Each call opens the store afresh, so a read after save() sees the values it synced.
QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NVX_VZ30"));
}

// A missing key gives an invalid QVariant and a non-numeric value fails conversion; both make `ok`
// false and return `fallback`.
std::uint32_t readNumber(const QSettings& store, const char* key, std::uint32_t fallback) {
    bool ok = false;
    const std::uint32_t value = store.value(QLatin1String(key)).toUInt(&ok);
    return ok ? value : fallback;
}

}  // namespace

// The program's own folder is used only if it is an existing, writable directory; otherwise the
// user's Pictures location is used. The folder is not created here.
QString defaultQuickSaveFolder() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QFileInfo info(programFolder);
    const QString base = info.isDir() && info.isWritable()
                             ? programFolder
                             : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return base + QStringLiteral("/QuickCap");
}

// Gives an empty string if the key is absent, for example before load() has written first-run
// values.
QString quickSaveFolder() {
    return openStore().value(QLatin1String(kQuickCap)).toString();
}

OptionDialog::OptionDialog(devlink::ShellState& shell, FullScreenState& fullScreen, QWidget* parent,
                           MessageSink showMessage)
    : QDialog(parent),
      shell_(shell),
      fullScreen_(fullScreen),
      showMessage_(std::move(showMessage)) {
    // A replaceable member: the native directory picker by default, cleared or swapped to change
    // what Change... does.
    chooseFolder = [](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner,
                                                 QStringLiteral("Choose Quick Save Folder ..."));
    };
    // The widgets must exist first, because load() writes the values into them through
    // showValues().
    buildControls();
    load();

    // Centred on the screen once, at its final size; the user may move it afterwards.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // With the SetFixedSize layout, sizeHint() is the size the dialog will have, so its centre
        // lands on the screen's centre.
        QRect frame(QPoint(0, 0), sizeHint());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

OptionDialog::~OptionDialog() = default;

// Null for an id that add() never registered.
QWidget* OptionDialog::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void OptionDialog::buildControls() {
    setWindowTitle(QStringLiteral("Option Dialog"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // Registers each widget under its id, both in `controls_` for control() and as object name
    // "control<id>", so it can also be found by name.
    const auto add = [this](int id, QWidget* widget) {
        widget->setObjectName(QStringLiteral("control%1").arg(id));
        controls_[id] = widget;
    };

    // Quick-save folder.
    auto* folderGroup =
        new QGroupBox(QStringLiteral(" Current Quick Save Folder Path : (USB2.0 Only) "), this);
    add(IdFolderGroup, folderGroup);
    folder_ = new QLabel(folderGroup);
    folder_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is clipped (its tool tip shows it whole) rather than widening the dialog.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folder_->setMinimumWidth(300);
    folder_->setMargin(3);
    add(IdFolder, folder_);
    auto* change = new QPushButton(QStringLiteral("Change..."), folderGroup);
    // Not auto-default, so Enter in the dialog presses OK, the only default button, rather than a
    // focused Change... or Cancel.
    change->setAutoDefault(false);
    add(IdChange, change);
    auto* folderRow = new QHBoxLayout(folderGroup);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(change);

    // Auto-hide delay of the mini panel.
    auto* delayGroup = new QGroupBox(QStringLiteral(" Auto-Hide Mini Control Delay  "), this);
    add(IdDelayGroup, delayGroup);
    delaySlider_ = new QSlider(Qt::Horizontal, delayGroup);
    delaySlider_->setRange(0, kMaxDelaySeconds);
    delaySlider_->setPageStep(1);
    delaySlider_->setTickPosition(QSlider::TicksBelow);
    delaySlider_->setTickInterval(5);
    add(IdDelaySlider, delaySlider_);
    delaySeconds_ = new QLabel(delayGroup);
    delaySeconds_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for three digits plus a little margin, so the row keeps its width as the slider moves
    // from 0 to 30.
    delaySeconds_->setMinimumWidth(
        delaySeconds_->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 4);
    add(IdDelaySeconds, delaySeconds_);
    auto* unit = new QLabel(QStringLiteral("Sec."), delayGroup);
    add(IdSecondsUnit, unit);
    auto* disableNote = new QLabel(QStringLiteral("(0 Sec = Disable)"), delayGroup);
    add(IdDisableNote, disableNote);
    auto* delayGrid = new QGridLayout(delayGroup);
    delayGrid->addWidget(delaySlider_, 0, 0, 2, 1);
    delayGrid->addWidget(delaySeconds_, 0, 1);
    delayGrid->addWidget(unit, 0, 2);
    delayGrid->addWidget(disableNote, 1, 1, 1, 2, Qt::AlignRight);
    delayGrid->setColumnStretch(0, 1);
    delayGrid->setHorizontalSpacing(6);

    // The two switches.
    alwaysFull_ = new QCheckBox(
        QStringLiteral(" Always &Full Resolution Save / Print  ( requires Restart ) "), this);
    add(IdAlwaysFull, alwaysFull_);
    auto* fullNote = new QLabel(QStringLiteral("(USB 2.0 Recommanded)"), this);
    // Lined up with the check box's text.
    fullNote->setIndent(
        style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, alwaysFull_) +
        style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, alwaysFull_));
    add(IdFullNote, fullNote);
    safeMode_ =
        new QCheckBox(QStringLiteral("Safe Mode (Low-end PC / DVMT type Graphic Card)"), this);
    add(IdSafeMode, safeMode_);

    // The webcam output: which way the picture goes to other programs, and its size.
    auto* webcamGroup = new QGroupBox(QStringLiteral(" Webcam Output (for Video Calls) "), this);
    add(IdWebcamGroup, webcamGroup);
    webcamRoute_ = new QComboBox(webcamGroup);
    add(IdWebcamRoute, webcamRoute_);
    webcamSize_ = new QComboBox(webcamGroup);
    for (const webcam::OutputSize& size : webcam::kOutputSizes)
        webcamSize_->addItem(QStringLiteral("%1 x %2").arg(size.width).arg(size.height),
                             QSize(size.width, size.height));
    add(IdWebcamSize, webcamSize_);
    webcamNote_ = new QLabel(QString::fromLatin1(messages::kNoLoopbackDevice), webcamGroup);
    webcamNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add(IdWebcamNote, webcamNote_);
    auto* webcamGrid = new QGridLayout(webcamGroup);
    webcamGrid->addWidget(new QLabel(QStringLiteral("Route :"), webcamGroup), 0, 0);
    webcamGrid->addWidget(webcamRoute_, 0, 1);
    webcamGrid->addWidget(new QLabel(QStringLiteral("Size :"), webcamGroup), 1, 0);
    webcamGrid->addWidget(webcamSize_, 1, 1);
    webcamGrid->addWidget(webcamNote_, 2, 0, 1, 2);
    webcamGrid->setColumnStretch(1, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    add(IdOk, ok);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    add(IdCancel, cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* column = new QVBoxLayout(this);
    column->addWidget(folderGroup);
    column->addWidget(delayGroup);
    column->addSpacing(4);
    column->addWidget(alwaysFull_);
    column->addWidget(fullNote);
    column->addSpacing(2);
    column->addWidget(safeMode_);
    column->addSpacing(4);
    column->addWidget(webcamGroup);
    column->addSpacing(6);
    column->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // The user moving the slider (mouse, keys, wheel) changes only the seconds shown;
    // the store and the shell follow on OK. Loads set the slider with signals blocked.
    connect(delaySlider_, &QSlider::valueChanged, this,
            [this](int seconds) { delaySeconds_->setNum(seconds); });
    connect(change, &QPushButton::clicked, this, &OptionDialog::changeFolder);
    connect(ok, &QPushButton::clicked, this, &OptionDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void OptionDialog::load() {
    QSettings store = openStore();
    Values values;
    values.quickCap = defaultQuickSaveFolder();
    // An empty store counts as a first run; the defaults are written back so the next start finds
    // them.
    if (store.allKeys().isEmpty()) {
        // First run. A store that cannot be created is reported; the viewer runs on with
        // the defaults.
        if (!store.isWritable()) report(store, true);
        store.setValue(QLatin1String(kQuickCap), values.quickCap);
        store.setValue(QLatin1String(kDelayTime), values.delayTime);
        store.setValue(QLatin1String(kAlwaysFull), values.alwaysFull);
        store.setValue(QLatin1String(kSafeMode), values.safeMode);
        store.setValue(QLatin1String(kVersion), QLatin1String(kVersionText));
        store.sync();
    } else {
        values = readValues(store);
    }

    showValues(values);
    // Kept as the last known choice, so that save() raises webcamChanged only on a real change.
    webcam_ = values.webcam;
    // Applied here as well as in save(), so the auto-hide uses the stored delay from start-up,
    // before the dialog is ever opened.
    fullScreen_.autoHideDelayMs = static_cast<int>(values.delayTime);
    // Full resolution is taken over here only; a change saved later applies from the
    // viewer's next start.
    shell_.alwaysFull.store(values.alwaysFull != 0);
    shell_.safeMode.store(values.safeMode != 0);
}

OptionDialog::Values OptionDialog::readValues(const QSettings& store) {
    // Values missing from the store take the first run's defaults.
    Values values;
    values.quickCap = store.value(QLatin1String(kQuickCap), defaultQuickSaveFolder()).toString();
    values.delayTime = readNumber(store, kDelayTime, kDefaultDelayMs);
    values.alwaysFull = readNumber(store, kAlwaysFull, 0);
    values.safeMode = readNumber(store, kSafeMode, 0);
    values.webcam = readWebcamChoice(store);
    return values;
}

void OptionDialog::showValues(const Values& values) {
    folder_->setText(values.quickCap);
    folder_->setToolTip(values.quickCap);
    // Whole seconds by integer division: a stored 5500 shows 5, and save() then writes 5000.
    const std::uint32_t seconds = values.delayTime / 1000;
    delaySeconds_->setText(QString::number(seconds));
    {
        // Keeps the slider's valueChanged handler from firing while the value is set from the
        // store.
        const QSignalBlocker quiet(delaySlider_);
        // The slider stops at 30, but the label keeps the stored seconds, and save() reads the
        // label; a stored 45000 stays 45000 unless the slider is moved.
        delaySlider_->setValue(
            static_cast<int>(std::min<std::uint32_t>(seconds, kMaxDelaySeconds)));
    }
    alwaysFull_->setChecked(values.alwaysFull != 0);
    safeMode_->setChecked(values.safeMode != 0);
    showWebcam(values.webcam);
}

void OptionDialog::showWebcam(const WebcamChoice& choice) {
    // The devices of now: a module loaded since the last opening shows up.
    const std::vector<LoopbackChoice> devices =
        listLoopbackDevices ? listLoopbackDevices() : std::vector<LoopbackChoice>{};
    webcamRoute_->clear();
    // Each route item carries a string list whose first entry is its route tag and, for a loopback
    // device, its device path as the second; matching and shownWebcam() read this data, not the
    // labels.
    webcamRoute_->addItem(QStringLiteral("Off"), QStringList{QStringLiteral("off")});
    bool chosenListed = false;
    for (const LoopbackChoice& device : devices) {
        webcamRoute_->addItem(QStringLiteral("%1 (%2)").arg(device.label, device.path),
                              QStringList{QStringLiteral("loopback"), device.path});
        chosenListed = chosenListed || device.path == choice.device;
    }
    // A chosen device that is gone stays the choice until the user makes another.
    if (choice.route == webcam::Route::Loopback && !chosenListed)
        webcamRoute_->addItem(QStringLiteral("%1 (not present)").arg(choice.device),
                              QStringList{QStringLiteral("loopback"), choice.device});
    webcamRoute_->addItem(QStringLiteral("PipeWire camera"),
                          QStringList{QStringLiteral("pipewire")});
    // The note about no loopback device is shown only when the list offers none.
    webcamNote_->setVisible(devices.empty());

    // Off, the first item, is selected unless an item matches; with several matches the last one
    // wins.
    int index = 0;
    for (int i = 0; i < webcamRoute_->count(); ++i) {
        const QStringList item = webcamRoute_->itemData(i).toStringList();
        const bool match =
            (choice.route == webcam::Route::PipeWire &&
             item.value(0) == QLatin1String("pipewire")) ||
            (choice.route == webcam::Route::Loopback &&
             item.value(0) == QLatin1String("loopback") && item.value(1) == choice.device);
        if (match) index = i;
    }
    webcamRoute_->setCurrentIndex(index);
    // A stored size that is not among the offered sizes falls back to the default output size.
    const int size = webcamSize_->findData(QSize(choice.size.width, choice.size.height));
    webcamSize_->setCurrentIndex(
        size >= 0 ? size
                  : webcamSize_->findData(QSize(webcam::kDefaultOutputSize.width,
                                                webcam::kDefaultOutputSize.height)));
}

WebcamChoice OptionDialog::shownWebcam() const {
    WebcamChoice choice;
    const QStringList item = webcamRoute_->currentData().toStringList();
    // Off, or any unknown tag, leaves the route as WebcamChoice defaults it.
    if (item.value(0) == QLatin1String("loopback")) {
        choice.route = webcam::Route::Loopback;
        choice.device = item.value(1);
    } else if (item.value(0) == QLatin1String("pipewire")) {
        choice.route = webcam::Route::PipeWire;
    }
    const QSize size = webcamSize_->currentData().toSize();
    // An invalid size, for example with no size item selected, keeps the default size of
    // WebcamChoice.
    if (size.isValid()) choice.size = {size.width(), size.height()};
    return choice;
}

void OptionDialog::showEvent(QShowEvent* event) {
    // Each opening shows what the store holds, so that edits left by Cancel are gone.
    // Only when the program shows it: a window-system show (un-minimising) keeps edits.
    if (!event->spontaneous()) showValues(readValues(openStore()));
    QDialog::showEvent(event);
}

void OptionDialog::changeFolder() {
    if (!chooseFolder) return;
    const QString chosen = chooseFolder(this);
    // An empty result is a cancelled picker; the shown folder stays.
    if (chosen.isEmpty()) return;
    // Shown only; the store changes on OK.
    folder_->setText(chosen);
    folder_->setToolTip(chosen);
}

void OptionDialog::save() {
    QSettings store = openStore();
    // Checked before anything is changed, so a failed save touches neither the shell nor the
    // store.
    if (!store.isWritable()) {
        // Stays open, so the user can try again or cancel.
        report(store, false);
        return;
    }
    const QString folder = folder_->text();
    // Read from the label rather than the slider, so a value above the slider's range survives an
    // untouched save; 0 turns the auto-hide off.
    const std::uint32_t delayTime = delaySeconds_->text().toUInt() * 1000;
    const std::uint32_t alwaysFull = alwaysFull_->isChecked() ? 1 : 0;
    const std::uint32_t safeMode = safeMode_->isChecked() ? 1 : 0;
    // At once: the next mouse activity arms the auto-hide with the new delay, the next
    // stream loop pass sees safe mode. `alwaysFull` keeps its start-up value.
    fullScreen_.autoHideDelayMs = static_cast<int>(delayTime);
    shell_.safeMode.store(safeMode != 0);

    store.setValue(QLatin1String(kQuickCap), folder);
    store.setValue(QLatin1String(kDelayTime), delayTime);
    store.setValue(QLatin1String(kAlwaysFull), alwaysFull);
    store.setValue(QLatin1String(kSafeMode), safeMode);
    const WebcamChoice webcam = shownWebcam();
    writeWebcamChoice(store, webcam);
    store.sync();
    // The stored choice is updated before the callback, so a re-entrant save() inside it sees no
    // change.
    if (webcam != webcam_) {
        webcam_ = webcam;
        if (webcamChanged) webcamChanged(webcam);
    }
    accept();
}

// `creating` tells the message whether the store could not be created on first run or could not be
// saved. Without a message sink a warning box with no parent is shown instead.
void OptionDialog::report(const QSettings& store, bool creating) {
    const platform::Message message =
        messages::settingsFileError(store.fileName().toStdString(), creating);
    if (showMessage_) {
        showMessage_(message);
        return;
    }
    QMessageBox::warning(nullptr, QString::fromStdString(message.caption),
                         QString::fromStdString(message.text));
}

}  // namespace viewer
