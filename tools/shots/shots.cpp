// Runs the viewer on the virtual camera on an offscreen 1280 x 1024 screen and saves
// a picture of each window into the folder given as the only argument:
//   desktop.png (the normal arrangement as it appears on the screen), main-window.png,
//   control-panel.png, mini-panel.png, effect-panel.png, about-box.png,
//   option-dialog.png, page-setup.png (printing the held picture), effects.png (the live
//   picture with each effect), full-screen.png.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

#include "drivers/virtual/virtual_camera.h"
#include "recorder/capture_dialog.h"
#include "stills/page_setup_dialog.h"
#include "viewer/about_box.h"
#include "viewer/deskview.h"
#include "viewer/main_window.h"
#include "viewer/option_dialog.h"
#include "viewer/skinned_window.h"

namespace {

// Events are processed in slices of at most 5 ms until done() holds or the time runs out (10 s by
// default); done() is asked once more at the end, so a condition met on the last pass still
// counts.
template <typename Done>
bool pumpUntil(Done done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The condition never holds, so this only keeps events flowing for the given time.
void pause(int ms) {
    pumpUntil([] { return false; }, ms);
}

// A null widget gives false without a grab; every file name is printed together with its outcome.
bool save(QWidget* w, const QDir& dir, const char* name) {
    const bool ok = w && w->grab().save(dir.filePath(QString::fromLatin1(name)));
    std::printf("%s %s\n", ok ? "saved" : "FAILED", name);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vz-shots <folder>\n");
        return 2;
    }
    // This must be set before QApplication is constructed, because the platform plugin is chosen
    // then; the offscreen config file path comes from a build definition.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VZ30_OFFSCREEN_CONFIG);
    QTemporaryDir settings;
    // The viewer's settings are read from and written to a temporary folder that is removed at
    // exit.
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    QApplication app(argc, argv);
    // Hiding the last visible window between shots must not quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());

    drivers::VirtualCamera camera;
    // The viewer and later the recorder share one lock folder.
    QTemporaryDir lock;
    viewer::DeskviewSetup setup;
    setup.driver = &camera;
    setup.lockDirectory = lock.path().toStdString();
    setup.messageBox = [](const platform::Message& m, QWidget*) {
        std::fprintf(stderr, "message: %s\n", m.caption.c_str());
    };
    viewer::Deskview viewer(std::move(setup));
    if (!viewer.start()) return 1;
    viewer::MainWindow& main = *viewer.mainWindow();
    // Five frames must have been shown within 10 s, or the run ends with exit code 1.
    if (!pumpUntil([&] { return main.pictureView().framesShown() >= 5; })) return 1;
    pause(300);

    bool ok = true;
    viewer.effectPanel()->show();
    pause(100);
    // The normal arrangement as on the screen: main window, control panel, effect panel.
    {
        // The shot covers the union of the three frame rectangles plus a 12 px margin on each
        // side.
        const QRect block = main.frameGeometry()
                                .united(viewer.controlPanel()->frameGeometry())
                                .united(viewer.effectPanel()->frameGeometry())
                                .adjusted(-12, -12, 12, 12);
        QImage desktop(block.size(), QImage::Format_RGB32);
        desktop.fill(QColor(0x3a, 0x40, 0x4a));
        QPainter painter(&desktop);
        // Each grab is placed at the widget's offset from the block's top-left corner.
        for (QWidget* w :
             {static_cast<QWidget*>(&main), static_cast<QWidget*>(viewer.controlPanel()),
              static_cast<QWidget*>(viewer.effectPanel())})
            painter.drawPixmap(w->geometry().topLeft() - block.topLeft(), w->grab());
        painter.end();
        ok &= desktop.save(dir.filePath(QStringLiteral("desktop.png")));
    }
    ok &= save(&main, dir, "main-window.png");
    ok &= save(viewer.controlPanel(), dir, "control-panel.png");
    ok &= save(viewer.effectPanel(), dir, "effect-panel.png");
    viewer.miniPanel()->show();
    pause(100);
    ok &= save(viewer.miniPanel(), dir, "mini-panel.png");
    viewer.miniPanel()->hide();
    viewer.aboutBox()->show();
    pause(100);
    ok &= save(viewer.aboutBox(), dir, "about-box.png");
    viewer.aboutBox()->hide();
    viewer.optionDialog()->show();
    pause(100);
    ok &= save(viewer.optionDialog(), dir, "option-dialog.png");
    viewer.optionDialog()->hide();

    // The page set-up of a print as it opens, with the live picture as the held one.
    {
        // The dialog lives only inside this block and is destroyed after its shot.
        stills::PageSetupDialog::Setup page;
        page.picture = main.pictureView().picture();
        page.papers = {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter)};
        stills::PageSetupDialog pageSetup(std::move(page), &main);
        pageSetup.show();
        pause(100);
        ok &= save(&pageSetup, dir, "page-setup.png");
    }

    // The live picture with each effect, side by side.
    {
        struct Shot {
            std::uint8_t code;
            const char* name;
        };
        const Shot shots[] = {{0x80, "Normal"},
                              {0x90, "Normal + histogram"},
                              {0x40, "B/W"},
                              {0x50, "B/W + histogram"},
                              {0x20, "Negative"},
                              {0x60, "Binarization"},
                              {0x01, "Edge Detection"},
                              {0x02, "Emboss"},
                              {0x03, "Rotate (-30)"},
                              {0x04, "Sharpness 16"}};
        // These settings are made before the loop, so the rotate and sharpness shots pick them up.
        viewer.effects().rotationSetting = 150;
        viewer.effects().sharpnessSetting = 16;
        const int w = 256, h = 192, label = 20, gap = 8;
        // Five columns by two rows: 5 x 264 + 8 = 1328 px wide and 2 x 220 + 8 = 448 px high.
        QImage sheet(5 * (w + gap) + gap, 2 * (h + label + gap) + gap, QImage::Format_RGB32);
        sheet.fill(QColor(0x3a, 0x40, 0x4a));
        QPainter painter(&sheet);
        painter.setPen(Qt::white);
        int i = 0;
        for (const Shot& shot : shots) {
            viewer.effects().effectCode = shot.code;
            const std::uint64_t seen = main.pictureView().framesShown();
            // Waiting for three more frames lets the picture show the new effect before it is
            // drawn.
            pumpUntil([&] { return main.pictureView().framesShown() >= seen + 3; });
            // Shot i goes to column i % 5 and row i / 5; for example i = 7 lands at x = 8 + 2 x
            // 264 = 536 and y = 8 + 220 = 228.
            const int x = gap + (i % 5) * (w + gap);
            const int y = gap + (i / 5) * (h + label + gap);
            painter.drawImage(QRect(x, y + label, w, h),
                              main.pictureView().picture().scaled(w, h, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation));
            painter.drawText(QRect(x, y, w, label), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromLatin1(shot.name));
            ++i;
        }
        painter.end();
        // The effects are reset so the later shots show the plain picture.
        viewer.effects().reset();
        ok &= sheet.save(dir.filePath(QStringLiteral("effects.png")));
    }

    // Full screen, with the zoom readout over the picture.
    viewer.shell().requestDisplayMode(devlink::ModeScreen);
    // The shot waits until the picture has grown to 1024 pixels wide.
    pumpUntil([&] { return main.pictureView().picture().width() == 1024; });
    viewer.shell().zoomReadout = true;
    pause(400);
    ok &= save(&main, dir, "full-screen.png");
    viewer.shell().zoomReadout = false;

    // The viewer exits and finishes before the recorder opens the same camera.
    viewer.exitCommand();
    viewer.finish();

    // The recorder, once the viewer has let the camera go, while it records.
    {
        recorder::DeskcapSetup rec;
        rec.driver = &camera;
        rec.lockDirectory = lock.path().toStdString();
        rec.messageBox = [](const platform::Message& m, QWidget*) {
            std::fprintf(stderr, "message: %s\n", m.caption.c_str());
        };
        QTemporaryDir files;
        // Every recording goes to take.avi in a temporary folder.
        rec.chooseFile = [&files](QWidget*) { return (files.path() + "/take.avi").toStdString(); };
        recorder::CaptureDialog dialog(std::move(rec));
        if (dialog.start()) {
            dialog.show();
            pumpUntil([&] { return !dialog.previewPicture().isNull(); });
            qobject_cast<QAbstractButton*>(dialog.control(recorder::CaptureDialog::IdStampTime))
                ->click();
            qobject_cast<QAbstractButton*>(dialog.control(recorder::CaptureDialog::IdCapture))
                ->click();
            // The shot is taken once 30 frames have been recorded.
            pumpUntil([&] { return dialog.stream()->framesRecorded() >= 30; });
            ok &= save(&dialog, dir, "deskcap.png");
            dialog.reject();
            dialog.shutdown();
        } else {
            ok = false;
        }
    }
    // Any failed save, or a recorder that did not start, gives exit code 1.
    return ok ? 0 : 1;
}
