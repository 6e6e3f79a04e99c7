/*
 * Paints every skin bitmap with QPainter from the bitmap and control tables, then writes or
 * composes the results. renderBitmap picks a painter by the bitmap's kind. Button faces first copy
 * their window's background at the control's place as an underlay, then draw a plate and a label
 * or pictogram. Backgrounds draw the title bar, a recess for each control and the headings, while
 * strips, splash and icon each have their own painter. Window backgrounds are rendered once into a
 * static cache shared by the underlays and the window mock; writeSkin and writeThemeIcons save
 * renders as PNG files, and renderContactSheet and renderWindowMock lay them out in one image.
 */
#include "tools/skin/skin_renderer.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace skin {

namespace {

// One palette for every window: graphite panels, a blue accent for what is lit or
// armed, amber only for the USB 1.1 warning, red only for capture and closing.
namespace colour {
const QColor panelTop(0x36, 0x3a, 0x41);
const QColor panelBottom(0x28, 0x2b, 0x31);
const QColor titleTop(0x24, 0x27, 0x2c);
const QColor titleBottom(0x18, 0x1a, 0x1e);
// Besides filling recesses, this colour prefills every non-icon image in renderBitmap and fills
// the troughs in joinSeats, so changing it changes all three together.
const QColor seat(0x15, 0x17, 0x1a);
const QColor edge(0x0b, 0x0c, 0x0e);
const QColor faceTop(0x58, 0x5e, 0x68);
const QColor faceBottom(0x3e, 0x43, 0x4b);
const QColor pressedTop(0x1e, 0x21, 0x25);
const QColor pressedBottom(0x2b, 0x2f, 0x35);
const QColor disabledFill(0x2f, 0x32, 0x38);
const QColor disabledEdge(0x1c, 0x1e, 0x22);
const QColor text(0xf2, 0xf4, 0xf7);
const QColor textSoft(0xa8, 0xb0, 0xbb);
const QColor textPressed(0xc6, 0xcd, 0xd6);
const QColor textDisabled(0x60, 0x66, 0x6f);
const QColor heading(0x93, 0x9d, 0xaa);
const QColor accent(0x3d, 0x9c, 0xff);
const QColor accentDeep(0x17, 0x66, 0xd0);
const QColor accentLight(0xa6, 0xd2, 0xff);
const QColor display(0x0f, 0x11, 0x14);
const QColor amber(0xf2, 0xa9, 0x3b);
const QColor danger(0xe5, 0x48, 0x48);
const QColor dangerDeep(0xa8, 0x24, 0x27);
const QColor blueChip(0x3b, 0x7b, 0xff);
const QColor redChip(0xff, 0x4d, 0x4d);
const QColor field(0xee, 0xee, 0xee);  // what the effect panel paints behind its fields
}  // namespace colour

// The colour is taken by value, so the palette constant passed in keeps its own alpha;
// withAlpha(colour::accent, 120) yields the accent at about 47% opacity.
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Uses the view's explicit length, so the text need not be null-terminated and nothing past the
// view is read.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The cast cuts the size to whole pixels, so a request of 10.9 gives 10. Arial is the fallback
// when Liberation Sans is absent, and the weight defaults to bold.
QFont uiFont(qreal pixels, QFont::Weight weight = QFont::Bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPixelSize(static_cast<int>(pixels));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// True only when upper-casing changes nothing and lower-casing changes something, so the text has
// at least one letter and none in lower case: "ZOOM" and "F1" pass, while "Zoom", "123" and the
// empty string fail.
bool allCaps(const QString& text) {
    return text == text.toUpper() && text != text.toLower();
}

// The largest size up to `pixels` at which `text` fits `width`, narrowed a little before
// it is made smaller; capitals get a little air between letters where there is room,
// which keeps small upper-case labels legible.
QFont fittedFont(const QString& text, int pixels, qreal width, QFont::Weight weight = QFont::Bold) {
    // Tries sizes downward from `pixels`, and at each size the stretches 100, 92 and 85 before
    // dropping a pixel. At 7 pixels or below the plain font at stretch 100 is returned whether it
    // fits or not, so the loop always ends and very narrow widths can overflow. Example: at pixels
    // 11, a label that fails 11/100 and 11/92 but fits 11/85 keeps 11 pixels, narrowed to 85%.
    for (int size = pixels;; --size) {
        for (int stretch : {100, 92, 85}) {
            QFont font = uiFont(size, weight);
            font.setStretch(stretch);
            // Spacing is tried only for all-capital text at 11 pixels or less and full stretch. If
            // the spaced form is too wide, the spacing is cleared and the same font is measured
            // plain in this same pass.
            if (allCaps(text) && size <= 11 && stretch == 100) {
                font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
                if (QFontMetricsF(font).horizontalAdvance(text) <= width) return font;
                font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
            }
            if (QFontMetricsF(font).horizontalAdvance(text) <= width || size <= 7) return font;
        }
    }
}

// Draws `text` centred on `centre`, the capitals' middle on centre.y, snapped to whole
// pixels so the glyphs stay crisp.
void drawCentredText(QPainter& p, const QString& text, const QFont& font, const QColor& colour,
                     QPointF centre) {
    // Example: centre (30, 10), text 21 wide, cap height 8 gives x = round(19.5) = 20 and baseline
    // = round(14) = 14. std::round takes halves away from zero, so here the text sits half a pixel
    // right of the exact centre.
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    const qreal x = std::round(centre.x() - width / 2);
    const qreal baseline = std::round(centre.y() + metrics.capHeight() / 2);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(x, baseline), text);
}

// Uses the same vertical rule as drawCentredText, but `left` is where the pen starts. Callers that
// place text after a mark, or right-align it, measure with textWidth in the same font.
void drawTextAt(QPainter& p, const QString& text, const QFont& font, const QColor& colour,
                qreal left, qreal centreY) {
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(std::round(left), std::round(centreY + metrics.capHeight() / 2)), text);
}

qreal textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// ---------------------------------------------------------------- symbols

QPen symbolPen(const QColor& c, qreal width) {
    // Round caps extend each stroke by half the pen width past its end points, and round joins
    // soften corners on paths such as the triangle and the bookmark.
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The two back corners lie `size` behind the tip, along directions 0.55 radians either side of
// `angleRadians`. Because y grows downward, 0 points right, pi/2 down and pi left. The head is
// filled without an outline and leaves the pen at NoPen and the brush at `c`, so a caller that
// strokes afterwards must set its pen again.
void arrowHead(QPainter& p, QPointF tip, qreal angleRadians, qreal size, const QColor& c) {
    const qreal spread = 0.55;
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip -
                size * QPointF(std::cos(angleRadians - spread), std::sin(angleRadians - spread)));
    head.lineTo(tip -
                size * QPointF(std::cos(angleRadians + spread), std::sin(angleRadians + spread)));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

// Iris blades: a hexagonal opening of radius `opening` inside a ring, each blade edge
// running from a corner of the opening out to the ring.
void drawIris(QPainter& p, qreal opening, const QColor& c) {
    // The six corners sit at 30, 90, ... 330 degrees, so with y downward one corner is straight
    // below the centre and one straight above.
    const QPointF centre(8, 8);
    const qreal ring = 6.6;
    p.setPen(symbolPen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, ring, ring);
    std::vector<QPointF> corners;
    for (int i = 0; i < 6; ++i) {
        const qreal a = (i * 60.0 + 30.0) * std::numbers::pi / 180.0;
        corners.push_back(centre + opening * QPointF(std::cos(a), std::sin(a)));
    }
    p.setPen(symbolPen(c, 1.1));
    for (int i = 0; i < 6; ++i) {
        const QPointF from = corners[i];
        // Each blade runs from corner i along the side toward corner i+1, through that corner and
        // on to the ring. The six extended sides are the blade edges.
        const QPointF along = corners[(i + 1) % 6] - from;
        const qreal length = std::hypot(along.x(), along.y());
        const QPointF d = along / length;
        // Solve |from + t d - centre| = ring for the positive t.
        const QPointF o = from - centre;
        const qreal b = QPointF::dotProduct(o, d);
        const qreal cc = QPointF::dotProduct(o, o) - ring * ring;
        // Both openings used, 2.2 and 4.6, lie inside the 6.6 ring, so cc is negative, the square
        // root exceeds |b| and the + root is the positive exit distance. Example for opening 2.2:
        // o·o = 4.84 and cc = 4.84 - 43.56 = -38.72.
        const qreal t = -b + std::sqrt(b * b - cc);
        p.drawLine(from, from + t * d);
    }
}

// Symbols are drawn in a 16 x 16 unit box that the caller scales into place.
void drawSymbol16(QPainter& p, Symbol symbol, const QColor& c, const QColor& special) {
    // Every case starts from a 1.5-wide round pen and no brush. Cases that fill switch to NoPen,
    // so any stroke after a fill must set its pen again.
    p.setBrush(Qt::NoBrush);
    const QPen pen = symbolPen(c, 1.5);
    p.setPen(pen);
    switch (symbol) {
        case Symbol::ZoomIn:
        case Symbol::ZoomOut:
            p.drawEllipse(QPointF(6.8, 6.8), 4.8, 4.8);
            // The handle is stroked thicker than the lens. The 4.4-long bar at y 6.8 is the minus,
            // and ZoomIn crosses it with a vertical bar to make a plus.
            p.setPen(symbolPen(c, 2.4));
            p.drawLine(QPointF(10.6, 10.6), QPointF(14.2, 14.2));
            p.setPen(symbolPen(c, 1.4));
            p.drawLine(QPointF(4.6, 6.8), QPointF(9.0, 6.8));
            if (symbol == Symbol::ZoomIn) p.drawLine(QPointF(6.8, 4.6), QPointF(6.8, 9.0));
            break;
        case Symbol::IrisClose:
            drawIris(p, 2.2, c);
            break;
        case Symbol::IrisOpen:
            drawIris(p, 4.6, c);
            break;
        case Symbol::AutoFocus: {
            const qreal a = 4.0;
            QPainterPath corners;
            corners.moveTo(1.5, 1.5 + a);
            corners.lineTo(1.5, 1.5);
            corners.lineTo(1.5 + a, 1.5);
            corners.moveTo(14.5 - a, 1.5);
            corners.lineTo(14.5, 1.5);
            corners.lineTo(14.5, 1.5 + a);
            corners.moveTo(14.5, 14.5 - a);
            corners.lineTo(14.5, 14.5);
            corners.lineTo(14.5 - a, 14.5);
            corners.moveTo(1.5 + a, 14.5);
            corners.lineTo(1.5, 14.5);
            corners.lineTo(1.5, 14.5 - a);
            p.drawPath(corners);
            p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
            break;
        }
        case Symbol::WhiteBalance: {
            p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
            QPainterPath half;
            half.moveTo(8, 1.8);
            // Qt measures arc angles counter-clockwise from three o'clock, so starting at 90 and
            // sweeping 180 runs from the top through the left to the bottom. Closing the path
            // along the vertical diameter gives the filled left half.
            half.arcTo(QRectF(1.8, 1.8, 12.4, 12.4), 90, 180);
            half.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(half);
            break;
        }
        case Symbol::Sharpen: {
            QPainterPath triangle;
            triangle.moveTo(8, 1.5);
            triangle.lineTo(14.8, 14);
            triangle.lineTo(1.2, 14);
            triangle.closeSubpath();
            // The whole triangle is stroked, then the part right of the vertical through its apex
            // (x 8) is filled, leaving a half-solid shape.
            p.drawPath(triangle);
            QPainterPath right;
            right.moveTo(8, 1.5);
            right.lineTo(14.8, 14);
            right.lineTo(8, 14);
            right.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(right);
            break;
        }
        case Symbol::Freeze:
            // Three lines at 90, 150 and 210 degrees give six arms, each 6.8 long. At 4.4 from the
            // centre on each arm, two short strokes go 2 further outward and 2 sideways, forming a
            // V that opens away from the centre.
            p.setPen(symbolPen(c, 1.4));
            for (int i = 0; i < 3; ++i) {
                const qreal a = (90.0 + i * 60.0) * std::numbers::pi / 180.0;
                const QPointF d(std::cos(a), std::sin(a));
                p.drawLine(QPointF(8, 8) - 6.8 * d, QPointF(8, 8) + 6.8 * d);
                for (int s : {-1, 1}) {
                    const QPointF tip = QPointF(8, 8) + s * 4.4 * d;
                    const QPointF n(-d.y(), d.x());
                    p.drawLine(tip, tip + s * 2.0 * d + 2.0 * n);
                    p.drawLine(tip, tip + s * 2.0 * d - 2.0 * n);
                }
            }
            break;
        case Symbol::Frequency: {
            QPainterPath wave;
            wave.moveTo(1, 8);
            // Twenty-eight steps of 0.5 cover x from 1 to 15. The phase (x - 1) / 14 * 3pi spans
            // one and a half periods of amplitude 4.6 about y = 8. Because sin 0 and sin 3pi are
            // 0, the wave starts and ends on that mid-line.
            for (int i = 1; i <= 28; ++i) {
                const qreal x = 1 + i * 0.5;
                wave.lineTo(x, 8 - 4.6 * std::sin((x - 1) / 14.0 * 3 * std::numbers::pi));
            }
            p.drawPath(wave);
            break;
        }
        case Symbol::Input: {
            QPainterPath box;
            box.moveTo(6.5, 4);
            box.lineTo(6.5, 2);
            box.lineTo(14.5, 2);
            box.lineTo(14.5, 14);
            box.lineTo(6.5, 14);
            box.lineTo(6.5, 12);
            p.drawPath(box);
            p.drawLine(QPointF(1, 8), QPointF(9, 8));
            // The arrow's back corners lie at 11.6 - 4.2 * cos 0.55, about 8.0, so the head's base
            // meets the shaft drawn to x 9.
            arrowHead(p, QPointF(11.6, 8), 0, 4.2, c);
            break;
        }
        case Symbol::Rotate: {
            // A ring open between twelve and half past one, its arrow at twelve pointing
            // clockwise into the gap.
            QPainterPath arc;
            // arcMoveTo places the start at 90 degrees, the top, without drawing. The 300-degree
            // counter-clockwise sweep then leaves a 60-degree gap between the arc's end and its
            // start.
            arc.arcMoveTo(QRectF(2, 2, 12, 12), 90);
            arc.arcTo(QRectF(2, 2, 12, 12), 90, 300);
            p.drawPath(arc);
            arrowHead(p, QPointF(11.2, 2), 0, 4.4, c);
            break;
        }
        case Symbol::Live:
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9.5), 1.5, 1.5);
            p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
            p.setPen(Qt::NoPen);
            // `special` colours the lamp dot. inkFor gives danger red for Normal and Armed, a
            // darker red when pressed and white when lit.
            p.setBrush(special);
            p.drawEllipse(QPointF(8, 7.25), 2.3, 2.3);
            break;
        case Symbol::MemoryStore:
        case Symbol::MemoryRecall: {
            QPainterPath tray;
            tray.moveTo(1.5, 9.5);
            tray.lineTo(1.5, 14.5);
            tray.lineTo(14.5, 14.5);
            tray.lineTo(14.5, 9.5);
            p.drawPath(tray);
            // With y downward, pi/2 points the head down into the tray for store, and -pi/2 points
            // it up and out of the tray for recall.
            if (symbol == Symbol::MemoryStore) {
                p.drawLine(QPointF(8, 1), QPointF(8, 8));
                arrowHead(p, QPointF(8, 11.6), std::numbers::pi / 2, 4.4, c);
            } else {
                p.drawLine(QPointF(8, 12), QPointF(8, 4.5));
                arrowHead(p, QPointF(8, 1), -std::numbers::pi / 2, 4.4, c);
            }
            break;
        }
        case Symbol::Divide2:
            p.drawRect(QRectF(1.5, 3, 13, 10));
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
            p.setPen(Qt::NoPen);
            // The right half is tinted with the symbol colour at alpha 90 of 255, so one half
            // reads as filled against the outlined other half.
            p.setBrush(withAlpha(c, 90));
            p.drawRect(QRectF(8, 3, 6.5, 10));
            break;
        case Symbol::Divide9:
            p.setPen(symbolPen(c, 1.2));
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            // These are thirds of the 13 x 11 frame: vertical lines at 1.5 + 4.33 and 1.5 + 8.67,
            // horizontal ones at 2.5 + 3.67 and 2.5 + 7.33.
            for (qreal x : {1.5 + 13.0 / 3, 1.5 + 26.0 / 3}) {
                p.drawLine(QPointF(x, 2.5), QPointF(x, 13.5));
            }
            for (qreal y : {2.5 + 11.0 / 3, 2.5 + 22.0 / 3}) {
                p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            }
            break;
        case Symbol::Shift:
            p.drawLine(QPointF(1.5, 5), QPointF(11, 5));
            arrowHead(p, QPointF(15, 5), 0, 4.2, c);
            // arrowHead left the pen at NoPen; without restoring it here the lower shaft would not
            // be drawn.
            p.setPen(pen);
            p.drawLine(QPointF(14.5, 11), QPointF(5, 11));
            arrowHead(p, QPointF(1, 11), std::numbers::pi, 4.2, c);
            break;
        case Symbol::PresetRun:
        case Symbol::Resume: {
            if (symbol == Symbol::Resume) p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
            // Resume shrinks the triangle to 62% about the centre so it fits inside the 6.6 ring:
            // its tip moves from x 13.8 to 8 + 0.62 * 5.8, about 11.6.
            const qreal s = symbol == Symbol::Resume ? 0.62 : 1.0;
            QPainterPath play;
            play.moveTo(8 + s * (-3.6), 8 + s * (-5.8));
            play.lineTo(8 + s * 5.8, 8);
            play.lineTo(8 + s * (-3.6), 8 + s * 5.8);
            play.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(play);
            break;
        }
        case Symbol::PresetStore: {
            QPainterPath mark;
            mark.moveTo(3.5, 1.5);
            mark.lineTo(12.5, 1.5);
            mark.lineTo(12.5, 14.5);
            mark.lineTo(8, 10.6);
            mark.lineTo(3.5, 14.5);
            mark.closeSubpath();
            // The bookmark is stroked first, then filled with the same path at alpha 110, so the
            // outline shows over a translucent body.
            p.drawPath(mark);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(c, 110));
            p.drawPath(mark);
            break;
        }
        case Symbol::Shutter:
            p.drawEllipse(QPointF(8, 8), 6.4, 6.4);
            p.setPen(Qt::NoPen);
            p.setBrush(special);
            p.drawEllipse(QPointF(8, 8), 3.7, 3.7);
            break;
        case Symbol::Disk: {
            QPainterPath body;
            body.moveTo(1.5, 1.5);
            body.lineTo(11.8, 1.5);
            body.lineTo(14.5, 4.2);
            body.lineTo(14.5, 14.5);
            body.lineTo(1.5, 14.5);
            body.closeSubpath();
            // An outline with its top-right corner cut at 45 degrees, a thinner outlined slot
            // along the top and a solid block at the bottom.
            p.drawPath(body);
            p.setPen(symbolPen(c, 1.2));
            p.drawRect(QRectF(4.5, 1.5, 6, 3.6));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRect(QRectF(4, 9, 8, 5.5));
            break;
        }
        case Symbol::Printer:
            p.drawRect(QRectF(4.5, 1.5, 7, 4));
            p.drawRoundedRect(QRectF(1.5, 5.5, 13, 6.5), 1.2, 1.2);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRect(QRectF(4, 10, 8, 5));
            p.setBrush(special);
            p.drawEllipse(QPointF(12, 7.8), 0.9, 0.9);
            break;
        case Symbol::Effects:
            p.setPen(symbolPen(c, 1.3));
            // Three rails at y 3, 8 and 13 carry knobs at x 5, 11 and 7, and only the middle knob
            // takes `special`. The pen is set inside the loop because each knob leaves it at
            // NoPen.
            for (int row = 0; row < 3; ++row) {
                const qreal y = 3 + row * 5;
                const qreal knob = row == 0 ? 5 : (row == 1 ? 11 : 7);
                p.setPen(symbolPen(c, 1.3));
                p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
                p.setPen(Qt::NoPen);
                p.setBrush(row == 1 ? special : c);
                p.drawEllipse(QPointF(knob, y), 2.2, 2.2);
            }
            break;
        // Any symbol with no case here paints nothing. That includes Led, Blue and Red, which
        // paintTextFace draws itself.
        default:
            break;
    }
}

void drawSymbol(QPainter& p, Symbol symbol, const QRectF& box, const QColor& c,
                const QColor& special) {
    // save and restore undo the translate and scale and any pen or brush the symbol set. x and y
    // scale separately, so a non-square box stretches the symbol.
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 16.0, box.height() / 16.0);
    drawSymbol16(p, symbol, c, special);
    p.restore();
}

// ---------------------------------------------------------------- faces

// Colours and offset of what a face shows, decided by its look.
struct Ink {
    QColor text;
    QColor detail;
    QColor symbol;
    QColor special;  // the shutter dot, the live dot, the effects knob
    // Offset applied to everything drawn after the plate. A pressed face's content moves one pixel
    // right and down while the plate stays put.
    QPointF shift;
};

// Normal, None and any look without its own case take the default ink.
Ink inkFor(Look look) {
    switch (look) {
        case Look::Pressed:
            return {colour::textPressed, colour::textSoft.darker(115), colour::accentLight,
                    colour::danger.darker(110), QPointF(1, 1)};
        case Look::Disabled:
            return {colour::textDisabled,
                    colour::textDisabled,
                    colour::textDisabled,
                    colour::textDisabled,
                    {}};
        case Look::Armed:
            return {colour::text, colour::accentLight, colour::accent, colour::danger, {}};
        case Look::Lit:
            return {Qt::white, colour::accentLight, Qt::white, Qt::white, {}};
        default:
            return {colour::text, colour::textSoft, QColor(0xd9, 0xde, 0xe5), colour::danger, {}};
    }
}

// The button body: raised with a lit top edge (N), sunk with a shadow along the top (P),
// flat and dull (D), raised with an accent ring (F), or filled with the accent (lit).
void paintPlate(QPainter& p, const QRectF& area, Look look, qreal radius, bool closeButton) {
    // The half-pixel inset puts the one-pixel border on pixel centres. A 40 x 20 button's outline
    // therefore lands crisply just inside its 40 x 20 image.
    const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    QColor border = colour::edge;
    switch (look) {
        case Look::Pressed:
            if (closeButton) {
                fill.setColorAt(0, colour::danger);
                fill.setColorAt(1, colour::dangerDeep);
            } else {
                fill.setColorAt(0, colour::pressedTop);
                fill.setColorAt(1, colour::pressedBottom);
            }
            break;
        case Look::Disabled:
            fill.setColorAt(0, colour::disabledFill);
            fill.setColorAt(1, colour::disabledFill);
            border = colour::disabledEdge;
            break;
        case Look::Lit:
            fill.setColorAt(0, colour::accent.lighter(112));
            fill.setColorAt(1, colour::accentDeep);
            border = QColor(0x0b, 0x3a, 0x78);
            break;
        case Look::Armed:
            fill.setColorAt(0, QColor(0x4b, 0x5e, 0x78));
            fill.setColorAt(1, QColor(0x30, 0x3f, 0x55));
            break;
        default:
            fill.setColorAt(0, colour::faceTop);
            fill.setColorAt(1, colour::faceBottom);
            break;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawPath(path);

    // The highlight and shadow lines stop `inset` short of each side so they clear the rounded
    // corners. A radius of 4.5 gives 4, and radii up to 1.5 give 1.
    const qreal inset = std::max<qreal>(radius - 0.5, 1.0);
    const qreal left = box.left() + inset;
    const qreal right = box.right() - inset;
    switch (look) {
        case Look::Pressed: {
            // A pressed closing key is shaded in dark red over its red plate, while other pressed
            // keys are shaded in black. The shade is strongest on the first row under the top edge
            // and fainter on the second.
            const QColor shade = closeButton ? QColor(0x70, 0x10, 0x12) : QColor(0, 0, 0);
            p.setPen(QPen(withAlpha(shade, 150), 1));
            p.drawLine(QPointF(left, box.top() + 1), QPointF(right, box.top() + 1));
            p.setPen(QPen(withAlpha(shade, 60), 1));
            p.drawLine(QPointF(left, box.top() + 2), QPointF(right, box.top() + 2));
            break;
        }
        case Look::Disabled:
            break;
        case Look::Lit:
            p.setPen(QPen(QColor(255, 255, 255, 110), 1));
            p.drawLine(QPointF(left, box.top() + 1), QPointF(right, box.top() + 1));
            break;
        case Look::Armed: {
            p.setPen(QPen(QColor(255, 255, 255, 50), 1));
            p.drawLine(QPointF(left, box.top() + 1), QPointF(right, box.top() + 1));
            // Armed redraws the outline in the accent over the dark border, then adds a fainter
            // accent ring one pixel inside it, giving two pixels of accent in all.
            p.setPen(QPen(colour::accent, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            QPainterPath ring;
            ring.addRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
            p.setPen(QPen(withAlpha(colour::accent, 120), 1));
            p.drawPath(ring);
            break;
        }
        default:
            // Normal faces get a faint light line under the top edge and a faint dark line above
            // the bottom edge, which makes them look raised.
            p.setPen(QPen(QColor(255, 255, 255, 62), 1));
            p.drawLine(QPointF(left, box.top() + 1), QPointF(right, box.top() + 1));
            p.setPen(QPen(QColor(0, 0, 0, 55), 1));
            p.drawLine(QPointF(left, box.bottom() - 1), QPointF(right, box.bottom() - 1));
            break;
    }
}

// The radius is chosen by the shorter side: 60 x 22 gives 3.5, 50 x 30 gives 4.5, and anything
// under 20 gives 3. paintSeat adds 1 to the same value so the recess corners follow the plate's.
qreal radiusFor(int width, int height) {
    const int shorter = std::min(width, height);
    if (shorter >= 30) return 4.5;
    if (shorter >= 20) return 3.5;
    return 3;
}

// Faces with these marks draw them left of the label on one line, not above it.
bool besideSymbol(Symbol s) {
    return s == Symbol::Blue || s == Symbol::Red || s == Symbol::Shutter || s == Symbol::Resume;
}

// A small lamp left of an effect button's label: dark until the effect is chosen.
void drawLed(QPainter& p, QPointF centre, Look look) {
    p.setPen(Qt::NoPen);
    // Lit shows a white lamp with a soft halo reaching 4.5. Every other look shows a dark socket
    // with a grey core, tinted with a dim accent when pressed.
    if (look == Look::Lit) {
        QRadialGradient glow(centre, 4.5);
        glow.setColorAt(0, QColor(255, 255, 255, 200));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(glow);
        p.drawEllipse(centre, 4.5, 4.5);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 2.2, 2.2);
        return;
    }
    p.setBrush(QColor(0x12, 0x14, 0x17));
    p.drawEllipse(centre, 2.6, 2.6);
    p.setBrush(look == Look::Pressed ? colour::accent.darker(140) : QColor(0x4a, 0x50, 0x59));
    p.drawEllipse(centre, 1.6, 1.6);
}

void drawChip(QPainter& p, QPointF centre, const QColor& c, Look look) {
    QColor fill = c;
    // Disabled chips lose both their colour and their highlight. Other looks keep the chip colour
    // and add a small light spot up and left of centre.
    if (look == Look::Disabled) fill = QColor(0x4a, 0x4f, 0x57);
    p.setPen(QPen(QColor(0, 0, 0, 140), 1));
    p.setBrush(fill);
    p.drawEllipse(centre, 3.3, 3.3);
    if (look != Look::Disabled) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawEllipse(centre + QPointF(-0.9, -1.0), 1.1, 1.1);
    }
}

// Picks one layout in a fixed order and returns after it: tall key with a pictogram, label over
// detail, lamp and label, mark beside label, then a lone centred label. A face at least 36 high
// with a symbol always takes the first layout, and any detail text it has is not drawn.
void paintTextFace(QPainter& p, const Bitmap& b) {
    const int w = b.width;
    const int h = b.height;
    paintPlate(p, QRectF(0, 0, w, h), b.look, radiusFor(w, h), false);
    const Ink ink = inkFor(b.look);
    // The shift comes after the plate, so only the content moves. It stays in effect for the rest
    // of this painter, which renderBitmap ends straight after.
    p.translate(ink.shift);
    const QString label = qs(b.label);
    const QString detail = qs(b.detail);

    if (h >= 36 && b.symbol != Symbol::None) {
        // Tall keys: pictogram over the label.
        const qreal size = h >= 44 ? 16 : 14;
        const qreal top = h >= 44 ? 7 : 5;
        drawSymbol(p, b.symbol, QRectF((w - size) / 2.0, top, size, size), ink.symbol, ink.special);
        const QFont font = fittedFont(label, 10, w - 6);
        drawCentredText(p, label, font, ink.text, QPointF(w / 2.0, h - (h >= 44 ? 10.5 : 9)));
        return;
    }
    if (!detail.isEmpty()) {
        // Main window keys: the function over its frame size or key.
        const QFont top = fittedFont(label, 11, w - 6);
        const QFont bottom = fittedFont(detail, 9, w - 6, QFont::Normal);
        drawCentredText(p, label, top, ink.text, QPointF(w / 2.0, h / 2.0 - 6));
        drawCentredText(p, detail, bottom, ink.detail, QPointF(w / 2.0, h / 2.0 + 8));
        return;
    }
    // The starting size follows the height: 20 or more gives 11 pixels, 15 to 19 gives 10, and
    // smaller faces get 9.
    const int pixels = h >= 20 ? 11 : (h >= 15 ? 10 : 9);
    const qreal middle = h / 2.0;
    if (b.symbol == Symbol::Led) {
        drawLed(p, QPointF(8.5, middle), b.look);
        const QFont font = fittedFont(label, pixels, w - 19);
        // The lamp takes the left end, and the label is centred in the rest. For w = 60 the centre
        // is x 14 + 43 / 2 = 35.5, and the label may be 41 wide.
        drawCentredText(p, label, font, ink.text, QPointF(14 + (w - 17) / 2.0, middle));
        return;
    }
    if (besideSymbol(b.symbol)) {
        const qreal mark = b.symbol == Symbol::Blue || b.symbol == Symbol::Red ? 7 : 9;
        const qreal gap = 4;
        const QFont font = fittedFont(label, pixels, w - mark - gap - 6);
        // The mark, gap and label are centred as one group. Example: w = 70, a 9-wide symbol and a
        // 30-wide label give total 43 and left = round(13.5) = 14, so the label starts at x 27.
        const qreal total = mark + gap + textWidth(label, font);
        const qreal left = std::round((w - total) / 2);
        if (b.symbol == Symbol::Blue || b.symbol == Symbol::Red) {
            drawChip(p, QPointF(left + mark / 2, middle),
                     b.symbol == Symbol::Blue ? colour::blueChip : colour::redChip, b.look);
        } else {
            drawSymbol(p, b.symbol, QRectF(left, middle - mark / 2, mark, mark), ink.symbol,
                       ink.special);
        }
        drawTextAt(p, label, font, ink.text, left + mark + gap, middle);
        return;
    }
    const QFont font = fittedFont(label, pixels, w - 5);
    drawCentredText(p, label, font, ink.text, QPointF(w / 2.0, middle));
}

// A portrait page with the picture block at one of nine places.
void drawPagePosition(QPainter& p, Symbol symbol, const QRectF& area, Look look) {
    // The symbol's distance from PageTopLeft splits into column (index % 3) and row (index / 3).
    // The nine positions must therefore follow PageTopLeft in row order.
    const int index = static_cast<int>(symbol) - static_cast<int>(Symbol::PageTopLeft);
    // The 14 x 15 page is centred across the key, and its x is set on a half pixel so the
    // one-pixel outline stays crisp.
    const QRectF page(std::round(area.center().x() - 7) + 0.5, area.top() + 2.5, 14, 15);
    p.setPen(QPen(QColor(0x10, 0x12, 0x15), 1));
    p.setBrush(look == Look::Pressed ? QColor(0xc9, 0xd3, 0xde) : QColor(0xe3, 0xe7, 0xec));
    p.drawRect(page);
    const QRectF inner = page.adjusted(2, 2, -2, -2);
    const qreal bw = 5;
    const qreal bh = 4;
    const int column = index % 3;
    const int row = index / 3;
    // The inner area is 10 x 11, so the 5 x 4 block steps 2.5 across and 3.5 down. For example,
    // column 2, row 1 puts it at inner.left + 5 and inner.top + 3.5 before rounding.
    const qreal x = inner.left() + column * (inner.width() - bw) / 2;
    const qreal y = inner.top() + row * (inner.height() - bh) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(look == Look::Pressed ? colour::accentDeep : QColor(0x3c, 0x42, 0x4b));
    p.drawRect(QRectF(std::round(x), std::round(y), bw, bh));
}

void paintGlyphFace(QPainter& p, const Bitmap& b) {
    const int w = b.width;
    const int h = b.height;
    // Only the closing key gets the red pressed plate, and its cross turns white while pressed.
    const bool close = b.symbol == Symbol::Close;
    paintPlate(p, QRectF(0, 0, w, h), b.look, b.window == Window::PageSetup ? 3 : 2.5, close);
    Ink ink = inkFor(b.look);
    if (close && b.look == Look::Pressed) ink.symbol = Qt::white;
    p.translate(ink.shift);
    const QPointF c(w / 2.0, h / 2.0);
    p.setBrush(Qt::NoBrush);
    switch (b.symbol) {
        case Symbol::Minimise:
            p.setPen(Qt::NoPen);
            p.setBrush(ink.symbol);
            p.drawRect(QRectF(std::round(c.x() - 3.5), std::round(c.y() + 2), 7, 2));
            break;
        case Symbol::Close:
            p.setPen(symbolPen(ink.symbol, 1.6));
            p.drawLine(c + QPointF(-3.2, -3.2), c + QPointF(3.2, 3.2));
            p.drawLine(c + QPointF(-3.2, 3.2), c + QPointF(3.2, -3.2));
            break;
        case Symbol::Collapse:
        case Symbol::Expand: {
            // Two stacked chevrons: up to fold into the small panel, down to unfold.
            const qreal dir = b.symbol == Symbol::Collapse ? -1 : 1;
            p.setPen(symbolPen(ink.symbol, 1.5));
            for (qreal off : {-2.2, 2.2}) {
                const QPointF mid = c + QPointF(0, off + dir * 1.3);
                p.drawLine(mid + QPointF(-3.2, -dir * 2.6), mid);
                p.drawLine(mid, mid + QPointF(3.2, -dir * 2.6));
            }
            break;
        }
        case Symbol::CornerA: {
            p.setPen(symbolPen(ink.symbol, 1.6));
            QPainterPath a;
            a.moveTo(c + QPointF(-3.8, 5));
            a.lineTo(c + QPointF(0, -5));
            a.lineTo(c + QPointF(3.8, 5));
            p.drawPath(a);
            p.drawLine(c + QPointF(-2.2, 1.5), c + QPointF(2.2, 1.5));
            break;
        }
        default:
            // Every other symbol is drawn as one of the page-position pictures.
            drawPagePosition(p, b.symbol, QRectF(0, 0, w, h), b.look);
            break;
    }
}

// ---------------------------------------------------------------- windows

int titleHeight(Window window) {
    // Both the background and the title strip use this height, so an overlaid strip lines up with
    // the bar beneath it.
    switch (window) {
        case Window::MiniPanel:
        case Window::EffectPanel:
            return 18;
        default:
            return 21;
    }
}

// Where a window's title text starts: right of a corner button where there is one.
qreal titleLeft(Window window) {
    switch (window) {
        case Window::Main:
            return 21;
        case Window::ControlPanel:
            return 21;
        case Window::MiniPanel:
            return 19;
        default:
            return 8;
    }
}

// The title strip across the top of a window; `top` is where the painted area starts
// within the strip, so that a strip laid over it continues the same shading.
void paintTitleBar(QPainter& p, qreal width, int barHeight, qreal top) {
    // The gradient spans the bar's full height shifted up by `top`, so a strip whose first row is
    // row `top` of the bar matches what lies under it. Example: top 3 on a 21-high bar runs the
    // gradient from y -3 to 18 and fills 18 rows. The highlight at 0.5 - top falls off the image
    // once top is 1 or more, so only a full bar draws it.
    QLinearGradient fill(0, -top, 0, barHeight - top);
    fill.setColorAt(0, colour::titleTop);
    fill.setColorAt(1, colour::titleBottom);
    p.fillRect(QRectF(0, 0, width, barHeight - top), fill);
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.drawLine(QPointF(0, 0.5 - top), QPointF(width, 0.5 - top));
}

void paintTitle(QPainter& p, Window window, const QString& title, qreal left, int barHeight) {
    const qreal middle = barHeight / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colour::accent);
    // An accent tick 3 x 9 is centred on the bar, and the title starts 8 pixels from the tick's
    // left edge.
    p.drawRoundedRect(QRectF(left, middle - 4.5, 3, 9), 1.2, 1.2);
    const QFont font = uiFont(window == Window::MiniPanel ? 10 : 11);
    drawTextAt(p, title, font, QColor(0xdc, 0xe1, 0xe7), left + 8, middle);
}

// A group heading: small spaced capitals, then an engraved rule to the end of the rect.
void paintHeading(QPainter& p, const Heading& heading) {
    const QRectF r(heading.place.x, heading.place.y, heading.place.width, heading.place.height);
    const QString text = qs(heading.text);
    const qreal middle = r.center().y();
    switch (heading.style) {
        case HeadingStyle::Group: {
            QFont font = uiFont(9);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
            drawTextAt(p, text, font, colour::heading, r.left(), middle);
            // The rule starts 5 pixels after the heading text and is drawn only when it would be
            // more than 4 pixels long. A dark line with a faint light line beneath gives the
            // engraved look.
            const qreal start = std::round(r.left() + textWidth(text, font) + 5);
            const qreal y = std::round(middle) + 0.5;
            if (start + 4 < r.right()) {
                p.setPen(QPen(QColor(0, 0, 0, 110), 1));
                p.drawLine(QPointF(start, y), QPointF(r.right(), y));
                p.setPen(QPen(QColor(255, 255, 255, 26), 1));
                p.drawLine(QPointF(start, y + 1), QPointF(r.right(), y + 1));
            }
            break;
        }
        case HeadingStyle::Label:
            drawTextAt(p, text, uiFont(10, QFont::Normal), QColor(0xc8, 0xce, 0xd6), r.left(),
                       middle);
            break;
        case HeadingStyle::FieldLabel: {
            const QFont font = uiFont(10, QFont::Normal);
            // Right-aligned: the text ends at the rect's right edge, and its start is found by
            // measuring in the same font.
            drawTextAt(p, text, font, QColor(0xc8, 0xce, 0xd6), r.right() - textWidth(text, font),
                       middle);
            break;
        }
    }
}

// Whether the background carries a recess for `control`. The control panel's "Half"
// key shows only in the full-size modes; an empty recess in the title strip would
// look like a missing part the rest of the time.
bool seated(const Control& control) {
    return !(control.window == Window::ControlPanel && control.id == 2126);
}

// The recess a control sits in, one pixel wider than the control all round.
void paintSeat(QPainter& p, const Control& control) {
    // Each seat is drawn one pixel outside the control's rect. The button's underlay later copies
    // the rect itself from the rendered background, so the seat colour is what shows round the
    // plate's corners.
    const QRectF r(control.place.x, control.place.y, control.place.width, control.place.height);
    switch (control.kind) {
        case ControlKind::Button: {
            const qreal radius = radiusFor(control.place.width, control.place.height) + 1;
            QPainterPath seat;
            seat.addRoundedRect(r.adjusted(-1, -1, 1, 1), radius, radius);
            p.setPen(Qt::NoPen);
            p.setBrush(colour::seat);
            p.drawPath(seat);
            p.setPen(QPen(QColor(255, 255, 255, 24), 1));
            // A faint light lip 1.5 below the control's bottom edge, inset by the seat radius so
            // it stops where the corners round off.
            p.drawLine(QPointF(r.left() + radius - 1, r.bottom() + 1.5),
                       QPointF(r.right() - radius + 1, r.bottom() + 1.5));
            break;
        }
        case ControlKind::Field:
        case ControlKind::CheckBox:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x0c, 0x0d, 0x10));
            p.drawRect(r.adjusted(-1, -1, 1, 1));
            p.setBrush(QColor(255, 255, 255, 26));
            p.drawRect(QRectF(r.left() - 1, r.bottom() + 1, r.width() + 2, 1));
            // The control's own rect is filled inside a dark one-pixel frame, with a faint light
            // lip along the bottom.
            p.setBrush(colour::field);
            p.drawRect(r);
            break;
        case ControlKind::Slider: {
            // An empty slot while the slider is hidden; the slider fills it when shown.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x1c, 0x1f, 0x23));
            p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), 3, 3);
            const qreal y = std::round(r.center().y());
            p.setBrush(QColor(0x0b, 0x0c, 0x0e));
            p.drawRoundedRect(QRectF(r.left() + 6, y - 1.5, r.width() - 12, 3), 1.5, 1.5);
            p.setBrush(QColor(255, 255, 255, 18));
            p.drawRect(QRectF(r.left() + 6, y + 1.5, r.width() - 12, 1));
            break;
        }
        // Picture controls leave the background untouched.
        case ControlKind::Picture:
            break;
    }
}

// Keys set two pixels apart or less (the slot block, the title-strip pair) share one
// trough: fill the gaps between their seats, which round corners would otherwise leave
// as specks of panel between four keys.
void joinSeats(QPainter& p, Window window) {
    std::vector<QRect> keys;
    for (const Control& c : controls()) {
        if (c.window == window && c.kind == ControlKind::Button && seated(c)) {
            keys.emplace_back(c.place.x, c.place.y, c.place.width, c.place.height);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour::seat);
    // Every ordered pair is tested, including a key paired with itself. Its own gaps come out as
    // minus its width or height, so it is skipped. Because QRect::right() is left + width - 1, the
    // code adds 1. Example: a at x 10, width 40 (right 49), and b at x 51 give gapX 1, so a 1-wide
    // fill at x 50 spans the rows the keys share.
    for (const QRect& a : keys) {
        for (const QRect& b : keys) {
            const int gapX = b.left() - (a.right() + 1);
            const int gapY = b.top() - (a.bottom() + 1);
            const int top = std::max(a.top(), b.top());
            const int bottom = std::min(a.bottom(), b.bottom());
            const int left = std::max(a.left(), b.left());
            const int right = std::min(a.right(), b.right());
            if (gapX >= 0 && gapX <= 2 && top <= bottom) {
                // Rows top - 1 to bottom + 1 make bottom - top + 3 rows, so the fill also covers
                // the seats' outer pixel above and below. The column case at 921 does the same
                // across.
                p.drawRect(QRect(a.right() + 1, top - 1, gapX, bottom - top + 3));
            }
            if (gapY >= 0 && gapY <= 2 && left <= right) {
                p.drawRect(QRect(left - 1, a.bottom() + 1, right - left + 3, gapY));
            }
        }
    }
}

// The picture area of the main window: a deep well around the 512 x 384 view, with
// corner marks where the 256 x 192 view sits.
void paintPictureWell(QPainter& p) {
    // paintWindow places the sample picture at the same 44, 46, 512 x 384 rect.
    const QRectF view(44, 46, 512, 384);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0a, 0x0b, 0x0d));
    p.drawRoundedRect(view.adjusted(-4, -4, 4, 4), 4, 4);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawRect(QRectF(view.left() - 2, view.bottom() + 4, view.width() + 4, 1));
    QRadialGradient depth(view.center(), view.width() * 0.62);
    depth.setColorAt(0, QColor(0x1a, 0x1d, 0x21));
    depth.setColorAt(1, QColor(0x0d, 0x0e, 0x11));
    p.setBrush(depth);
    p.drawRect(view);

    // The quarter view is centred in the full one: 44 + (512 - 256) / 2 = 172 and 46 + (384 - 192)
    // / 2 = 142.
    const QRectF quarter(172, 142, 256, 192);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    const qreal arm = 10;
    const QRectF q = quarter.adjusted(-2.5, -2.5, 2.5, 2.5);
    for (const QPointF& corner : {q.topLeft(), q.topRight(), q.bottomLeft(), q.bottomRight()}) {
        // From each corner, 2.5 outside the quarter view, two 10-pixel arms run along its edges
        // toward the middle.
        const qreal dx = corner.x() < q.center().x() ? arm : -arm;
        const qreal dy = corner.y() < q.center().y() ? arm : -arm;
        p.drawLine(corner, corner + QPointF(dx, 0));
        p.drawLine(corner, corner + QPointF(0, dy));
    }
}

// The control panel's indicator block (strips cover it) and the dividers between its
// side-by-side groups.
void paintPanelFurniture(QPainter& p) {
    // Coordinates are fixed in control-panel background space. Each divider is a dark line with a
    // faint light line one pixel to its right.
    const auto divider = [&p](qreal x, qreal top, qreal bottom) {
        p.setPen(QPen(QColor(0, 0, 0, 110), 1));
        p.drawLine(QPointF(x, top), QPointF(x, bottom));
        p.setPen(QPen(QColor(255, 255, 255, 22), 1));
        p.drawLine(QPointF(x + 1, top), QPointF(x + 1, bottom));
    };
    divider(118.5, 40, 205);
    divider(144.5, 332, 441);
    // The block is 243 wide, the same width paintStatusStrip uses as its threshold: strips at
    // least that wide are drawn as message strips, narrower ones as indicators.
    p.fillRect(QRectF(0, 273, 243, 54), colour::display);
}

// Paints in a fixed order: panel gradient, title bar with its two separator lines, title, window
// furniture, seats, joins, headings, and the window edge last so nothing covers it. The joins must
// come after the seats so their troughs fill the specks the seat corners leave.
void paintBackground(QPainter& p, const Bitmap& b) {
    const QRectF all(0, 0, b.width, b.height);
    QLinearGradient base(0, 0, 0, b.height);
    base.setColorAt(0, colour::panelTop);
    base.setColorAt(1, colour::panelBottom);
    p.fillRect(all, base);

    const int bar = titleHeight(b.window);
    paintTitleBar(p, b.width, bar, 0);
    p.setPen(QPen(colour::edge, 1));
    // A dark line on the bar's last row and a faint light one on the first panel row separate the
    // bar from the panel.
    p.drawLine(QPointF(0, bar - 0.5), QPointF(b.width, bar - 0.5));
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    p.drawLine(QPointF(0, bar + 0.5), QPointF(b.width, bar + 0.5));
    paintTitle(p, b.window, qs(b.label), titleLeft(b.window), bar);

    if (b.window == Window::Main) {
        paintPictureWell(p);
        // The deck under the picture that holds the mode and window keys.
        p.setPen(QPen(QColor(0, 0, 0, 120), 1));
        p.drawLine(QPointF(8, 437.5), QPointF(b.width - 8, 437.5));
        p.setPen(QPen(QColor(255, 255, 255, 20), 1));
        p.drawLine(QPointF(8, 438.5), QPointF(b.width - 8, 438.5));
    }
    if (b.window == Window::ControlPanel) paintPanelFurniture(p);

    // Only this window's controls get seats, without the unseated key, and they are drawn in the
    // control table's order.
    for (const Control& control : controls()) {
        if (control.window == b.window && seated(control)) paintSeat(p, control);
    }
    joinSeats(p, b.window);
    for (const Heading& heading : b.headings) paintHeading(p, heading);

    // Window edge: light on the top and left, dark on the bottom and right.
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, b.height));
    p.drawLine(QPointF(0, 0.5), QPointF(b.width, 0.5));
    p.setPen(QPen(colour::edge, 1));
    p.drawLine(QPointF(b.width - 0.5, 0), QPointF(b.width - 0.5, b.height));
    p.drawLine(QPointF(0, b.height - 0.5), QPointF(b.width, b.height - 0.5));
}

// Indicators (narrow) show a lamp and a word; message strips (full width) show a line
// of display text, the prompt or the angle after the message.
void paintStatusStrip(QPainter& p, const Bitmap& b) {
    const QRectF all(0, 0, b.width, b.height);
    p.fillRect(all, colour::display);
    p.setPen(QPen(QColor(0x06, 0x07, 0x08), 1));
    p.drawLine(QPointF(0, 0.5), QPointF(b.width, 0.5));
    p.setPen(QPen(QColor(255, 255, 255, 12), 1));
    p.drawLine(QPointF(0, b.height - 0.5), QPointF(b.width, b.height - 0.5));
    const QString label = qs(b.label);
    const qreal middle = b.height / 2.0;
    const bool lit = b.look == Look::Lit;

    // A strip narrower than 243 is an indicator: a right-edge divider, a lamp at x 6.5 and a word
    // centred at 11 + (w - 13) / 2. A 60-wide strip centres the word at 34.5 and allows it 44
    // pixels.
    if (b.width < 243) {
        p.setPen(QPen(QColor(0x24, 0x27, 0x2c), 1));
        p.drawLine(QPointF(b.width - 0.5, 1), QPointF(b.width - 0.5, b.height - 1));
        const QPointF lamp(6.5, middle);
        p.setPen(Qt::NoPen);
        if (lit) {
            QRadialGradient glow(lamp, 5.5);
            glow.setColorAt(0, withAlpha(colour::accent, 170));
            glow.setColorAt(1, withAlpha(colour::accent, 0));
            p.setBrush(glow);
            p.drawEllipse(lamp, 5.5, 5.5);
            p.setBrush(colour::accentLight);
            p.drawEllipse(lamp, 2.1, 2.1);
        } else {
            p.setBrush(QColor(0x2c, 0x30, 0x36));
            p.drawEllipse(lamp, 2.1, 2.1);
        }
        const QFont font = fittedFont(label, 9, b.width - 16);
        drawCentredText(p, label, font, lit ? QColor(0xe6, 0xf2, 0xff) : QColor(0x66, 0x6d, 0x77),
                        QPointF(11 + (b.width - 13) / 2.0, middle));
        return;
    }
    // A full-width strip with no label stays a blank display.
    if (label.isEmpty()) return;
    const QString detail = qs(b.detail);
    const QFont strong = uiFont(10);
    const QFont soft = uiFont(10, QFont::Normal);
    // The separator is a single right-pointing angle quotation mark with two spaces on each side.
    const QString separator = QStringLiteral("  \u203a  ");
    qreal total = textWidth(label, strong);
    if (!detail.isEmpty()) total += textWidth(separator, soft) + textWidth(detail, strong);
    // The whole line, label, separator and detail, is measured in the fonts it is drawn with and
    // centred as one. x then steps along by each piece's width.
    qreal x = std::round((b.width - total) / 2);
    drawTextAt(p, label, strong, colour::accentLight, x, middle);
    if (detail.isEmpty()) return;
    x += textWidth(label, strong);
    drawTextAt(p, separator, soft, QColor(0x6c, 0x75, 0x80), x, middle);
    x += textWidth(separator, soft);
    drawTextAt(p, detail, strong, Qt::white, x, middle);
}

// Laid over the control panel's title for good in USB 1.1: the title with an amber mark
// and a USB 1.1 badge, made to fit the strip.
void paintTitleStrip(QPainter& p, const Bitmap& b, const Control& place) {
    // The strip sits at place.y inside the bar, so the bar's gradient and middle shift up by that
    // amount. Example: on the 21-high control panel bar with place.y 3, middle is 10.5 - 3 = 7.5.
    const int bar = titleHeight(b.window);
    paintTitleBar(p, b.width, bar, place.place.y);
    const qreal middle = bar / 2.0 - place.place.y;
    const QString title = qs(b.label);
    const QString detail = qs(b.detail);
    const QFont badge = uiFont(9);
    // The badge is 4 pixels wider than its text on each side, rounded to whole pixels.
    const qreal pillWidth = std::round(textWidth(detail, badge) + 8);
    QFont font = uiFont(11);
    const qreal left = 3;
    // If the 11-pixel title plus the badge would reach past 5 pixels from the right edge, the
    // title drops to 10 pixels; no smaller size is tried.
    if (left + 8 + textWidth(title, font) + 5 + pillWidth > b.width - 5) font = uiFont(10);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::amber);
    p.drawRoundedRect(QRectF(left, middle - 4.5, 3, 9), 1.2, 1.2);
    drawTextAt(p, title, font, QColor(0xdc, 0xe1, 0xe7), left + 8, middle);
    const qreal x = std::round(left + 8 + textWidth(title, font) + 5);
    const QRectF pill(x, std::round(middle - 6), pillWidth, 12);
    p.setBrush(colour::amber);
    p.drawRoundedRect(pill, 3, 3);
    drawCentredText(p, detail, badge, QColor(0x2a, 0x1c, 0x05), pill.center());
}

// The document camera as a line drawing: base, column, arm and head with its lamp.
void drawCamera(QPainter& p, const QRectF& box) {
    // The camera is drawn in a 100 x 100 unit box scaled to `box`, with x and y scaled separately,
    // so the splash's 130 x 140 box draws it slightly taller. The beam is drawn last, over the
    // sheet, fading from alpha 110 at the lamp to nothing at the sheet's top edge.
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 100.0, box.height() / 100.0);
    QPainterPath base;
    base.addRoundedRect(QRectF(8, 84, 78, 9), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x50, 0x5a));
    p.drawPath(base);
    p.setBrush(QColor(0xe8, 0xec, 0xf0));
    p.drawRect(QRectF(36, 78, 42, 6));  // the sheet under the camera
    p.setPen(symbolPen(QColor(0xc9, 0xd0, 0xd8), 5));
    p.drawLine(QPointF(20, 86), QPointF(20, 30));
    p.drawLine(QPointF(20, 30), QPointF(52, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc9, 0xd0, 0xd8));
    p.drawEllipse(QPointF(20, 30), 4.5, 4.5);
    QPainterPath head;
    head.addRoundedRect(QRectF(46, 10, 28, 12), 4, 4);
    p.drawPath(head);
    p.setBrush(colour::accent);
    p.drawEllipse(QPointF(60, 22), 4.5, 3);
    QLinearGradient beam(60, 24, 60, 78);
    beam.setColorAt(0, withAlpha(colour::accent, 110));
    beam.setColorAt(1, withAlpha(colour::accent, 0));
    QPainterPath cone;
    cone.moveTo(56, 24);
    cone.lineTo(64, 24);
    cone.lineTo(80, 78);
    cone.lineTo(36, 78);
    cone.closeSubpath();
    p.setBrush(beam);
    p.drawPath(cone);
    p.restore();
}

void paintSplash(QPainter& p, const Bitmap& b) {
    const QRectF all(0, 0, b.width, b.height);
    QLinearGradient base(0, 0, b.width, b.height);
    base.setColorAt(0, QColor(0x2d, 0x32, 0x3a));
    base.setColorAt(1, QColor(0x16, 0x18, 0x1c));
    p.fillRect(all, base);
    // A faint accent glow at x 95, the middle of the camera box, fading out by radius 170.
    QRadialGradient glow(QPointF(95, 120), 170);
    glow.setColorAt(0, withAlpha(colour::accent, 60));
    glow.setColorAt(1, withAlpha(colour::accent, 0));
    p.fillRect(all, glow);

    drawCamera(p, QRectF(30, 30, 130, 140));

    // The text column starts at x 190, right of the camera box, which ends at x 160.
    const qreal left = 190;
    QFont title = uiFont(46);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    drawTextAt(p, qs(b.label), title, Qt::white, left, 76);
    drawTextAt(p, qs(b.detail), uiFont(14, QFont::Normal), QColor(0xc3, 0xcb, 0xd5), left, 116);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::accent);
    p.drawRoundedRect(QRectF(left, 134, 56, 3), 1.5, 1.5);
    drawTextAt(p, QStringLiteral("Starting the camera \u2026"), uiFont(11, QFont::Normal),
               QColor(0x8e, 0x98, 0xa5), left, 158);
    const QFont small = uiFont(9, QFont::Normal);
    const QString version = QStringLiteral("Version 1.6.0.1");
    // The version line is right-aligned 12 pixels from the right edge, with its capitals centred
    // 12 pixels above the bottom.
    drawTextAt(p, version, small, QColor(0x6e, 0x77, 0x83),
               b.width - 12 - textWidth(version, small), b.height - 12);

    p.setPen(QPen(QColor(255, 255, 255, 36), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The program icon: the splash's camera on a rounded graphite tile with a thin accent rim.
// Drawn in fractions of the icon's size; the corners stay transparent so that it sits on
// any title bar or dialog.
void paintIcon(QPainter& p, const Bitmap& b) {
    // The smaller side is used, so a non-square bitmap still gets a square tile at the top left.
    // The tile is inset one pixel, leaving a transparent margin, and its corner radius is a fifth
    // of the size: 9.6 at 48, 3.2 at 16.
    const qreal size = std::min(b.width, b.height);
    const QRectF tile = QRectF(0, 0, size, size).adjusted(1, 1, -1, -1);
    const qreal radius = size * 0.2;
    QLinearGradient body(tile.topLeft(), tile.bottomLeft());
    body.setColorAt(0, colour::faceTop);
    body.setColorAt(1, colour::panelBottom);
    p.setPen(QPen(colour::edge, 1));
    p.setBrush(body);
    p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(withAlpha(colour::accent, 150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(tile.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1, radius - 1);
    // The camera box is inset 8% of the size on the left, 4% on the right and 6% at top and
    // bottom.
    drawCamera(p, tile.adjusted(size * 0.08, size * 0.06, -size * 0.04, -size * 0.06));
}

// ---------------------------------------------------------------- composition

const Control* placeOf(int id) {
    // A linear search over every face id of every control. The first control in table order that
    // shows `id` wins, and nullptr means no control shows it.
    for (const Control& control : controls()) {
        for (int face : faceIds(control.faces)) {
            if (face == id) return &control;
        }
    }
    return nullptr;
}

// Each background is rendered once per run and kept. std::map does not move its elements on
// insert, so a returned reference stays valid while more backgrounds are added. Rendering any
// button calls this, so the first button of a window renders that window's background.
const QImage& backgroundImage(int id) {
    static std::map<int, QImage> cache;
    auto found = cache.find(id);
    if (found != cache.end()) return found->second;
    return cache.emplace(id, renderBitmap(*findBitmap(id))).first->second;
}

// What shows round a button's rounded corners: its window's background at its place
// (the seat), or a neutral dialog grey where the window has no skin background.
void paintUnderlay(QPainter& p, const Bitmap& b) {
    // The button's rect is cut from the rendered background, so its seat and any joined trough
    // show round the plate. A face shown by several controls takes its underlay from the first
    // control placeOf finds.
    const Control* control = placeOf(b.id);
    const std::optional<int> background = backgroundOf(b.window);
    if (control != nullptr && background) {
        const Rect& r = control->place;
        p.drawImage(0, 0, backgroundImage(*background).copy(r.x, r.y, r.width, r.height));
        return;
    }
    // With no placing control, or no background for the window, the corners are filled with a
    // light grey.
    p.fillRect(QRect(0, 0, b.width, b.height), QColor(0xd4, 0xd7, 0xdc));
}

// These letters caption the contact sheet. None maps to a space, but the sheet leaves the letter
// off for looks of None anyway.
QChar lookLetter(Look look) {
    switch (look) {
        case Look::Normal:
            return QLatin1Char('N');
        case Look::Pressed:
            return QLatin1Char('P');
        case Look::Disabled:
            return QLatin1Char('D');
        case Look::Armed:
            return QLatin1Char('F');
        case Look::Lit:
            return QLatin1Char('L');
        case Look::None:
            break;
    }
    return QLatin1Char(' ');
}

// A sample of what the camera shows: a printed page on a desk.
void paintSamplePicture(QPainter& p, const QRectF& view) {
    p.save();
    // The picture is clipped to the view and drawn about the view's centre, turned 4 degrees
    // anticlockwise. save and restore drop the clip and transform afterwards.
    p.setClipRect(view);
    QLinearGradient desk(view.topLeft(), view.bottomRight());
    desk.setColorAt(0, QColor(0x6d, 0x5a, 0x47));
    desk.setColorAt(1, QColor(0x4b, 0x3c, 0x2f));
    p.fillRect(view, desk);
    p.translate(view.center());
    p.rotate(-4);
    const QRectF page(-150, -175, 300, 350);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 80));
    p.drawRect(page.translated(6, 6));
    p.setBrush(QColor(0xf7, 0xf6, 0xf1));
    p.drawRect(page);
    p.setBrush(QColor(0x33, 0x33, 0x38));
    p.drawRect(QRectF(-120, -150, 170, 12));
    p.setBrush(QColor(0x9a, 0x9a, 0xa0));
    for (int i = 0; i < 14; ++i) {
        const qreal width = (i % 5 == 4) ? 140 : 240;
        p.drawRect(QRectF(-120, -120 + i * 17, width, 5));
    }
    p.setBrush(QColor(0x3c, 0x7d, 0xc4));
    p.drawRect(QRectF(-120, 125, 90, 30));
    p.restore();
}

void paintWindow(QPainter& p, Window window, QPoint origin) {
    // A window with no skin background draws nothing. Otherwise the background gets a one-pixel
    // black frame, so each window takes its background size plus 2 in each direction.
    const std::optional<int> background = backgroundOf(window);
    if (!background) return;
    const QImage& base = backgroundImage(*background);
    const QRect frame(origin, QSize(base.width() + 2, base.height() + 2));
    p.fillRect(frame, Qt::black);
    const QPoint client = origin + QPoint(1, 1);
    p.drawImage(client, base);
    if (window == Window::Main) {
        paintSamplePicture(p, QRectF(client + QPoint(44, 46), QSize(512, 384)));
    }
    std::vector<QRect> used;
    for (const Control& control : controls()) {
        // Controls with no normal face, faces missing from the table, backgrounds and title strips
        // are left out, so the mock shows only normal faces.
        if (control.window != window || control.faces.normal == 0) continue;
        const Bitmap* face = findBitmap(control.faces.normal);
        if (face == nullptr || face->kind == Kind::Background || face->kind == Kind::TitleStrip) {
            continue;
        }
        // `used` holds the rects already drawn, so where several controls share one place only the
        // first in table order is painted.
        const QRect r(control.place.x, control.place.y, control.place.width, control.place.height);
        if (std::find(used.begin(), used.end(), r) != used.end()) continue;  // shown later
        used.push_back(r);
        p.drawImage(client + r.topLeft(), renderBitmap(*face));
    }
}

}  // namespace

QImage renderBitmap(const Bitmap& b) {
    // Icons need premultiplied alpha and a transparent start for their clear corners. Every other
    // kind is opaque RGB32 prefilled with the seat colour, so a title strip whose place is not
    // found comes out plain seat colour. p.end() finishes painting before the image is returned.
    const bool icon = b.kind == Kind::Icon;
    QImage image(b.width, b.height,
                 icon ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.fill(icon ? QColor(Qt::transparent) : colour::seat);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    switch (b.kind) {
        case Kind::Button:
            paintUnderlay(p, b);
            paintTextFace(p, b);
            break;
        case Kind::GlyphButton:
            paintUnderlay(p, b);
            paintGlyphFace(p, b);
            break;
        case Kind::Background:
            paintBackground(p, b);
            break;
        case Kind::StatusStrip:
            paintStatusStrip(p, b);
            break;
        case Kind::TitleStrip: {
            const Control* control = placeOf(b.id);
            if (control != nullptr) paintTitleStrip(p, b, *control);
            break;
        }
        case Kind::Splash:
            paintSplash(p, b);
            break;
        case Kind::Icon:
            paintIcon(p, b);
            break;
    }
    p.end();
    return image;
}

bool writeThemeIcons(const QString& folder, const QString& name, QString& error) {
    // Finds the program icon by its table id; if it is missing, nothing is written.
    const Bitmap* programIcon = findBitmap(239);
    if (programIcon == nullptr) {
        error = QStringLiteral("the table has no program icon");
        return false;
    }
    // The icon is drawn in fractions of its size, so each size is drawn afresh rather
    // than scaled from the 48-pixel bitmap.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        Bitmap sized = *programIcon;
        sized.width = size;
        sized.height = size;
        // Paths follow the hicolor icon theme layout, <folder>/hicolor/<N>x<N>/apps/<name>.png, so
        // size 48 goes to hicolor/48x48/apps.
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(dir, name);
        // Stops at the first size that cannot be written, and sizes already written stay on disk.
        // Converting to ARGB32 undoes the premultiplied alpha before saving.
        if (!QDir().mkpath(dir) ||
            !renderBitmap(sized).convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}

bool writeSkin(const QString& folder, QString& error) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QDir dir(folder);
    QString qrc;
    QTextStream list(&qrc);
    // The resource list is built in memory while the PNGs are written. Each file is listed as
    // <id>.png under the /skin prefix, so it is read back as :/skin/<id>.png, in bitmaps() order.
    list << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/skin\">\n";
    for (const Bitmap& b : bitmaps()) {
        const QString name = QStringLiteral("%1.png").arg(b.id);
        // RGB888 makes the PNG writer store plain 24-bit colour without an alpha channel;
        // the icon keeps its alpha (32-bit RGBA).
        const QImage image = renderBitmap(b).convertToFormat(
            b.kind == Kind::Icon ? QImage::Format_ARGB32 : QImage::Format_RGB888);
        // The first PNG that fails ends the run before skin.qrc is touched.
        if (!image.save(dir.filePath(name), "PNG")) {
            error = QStringLiteral("cannot write %1").arg(dir.filePath(name));
            return false;
        }
        list << "  <file>" << name << "</file>\n";
    }
    list << "</qresource>\n</RCC>\n";
    list.flush();

    // QSaveFile writes to a temporary file and replaces skin.qrc only on commit, so a failed write
    // leaves any earlier list in place.
    QSaveFile file(dir.filePath(QStringLiteral("skin.qrc")));
    if (!file.open(QIODevice::WriteOnly) || file.write(qrc.toUtf8()) < 0 || !file.commit()) {
        error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}

QImage renderContactSheet() {
    constexpr int kWidth = 1480;
    constexpr int kMargin = 20;
    constexpr int kGap = 12;
    constexpr int kCaption = 14;
    const Window order[] = {Window::Main,        Window::ControlPanel, Window::MiniPanel,
                            Window::EffectPanel, Window::PageSetup,    Window::Splash};
    const QFont caption = uiFont(9, QFont::Normal);
    const QFont section = uiFont(15);

    // Lay out first to know the height, then paint.
    struct Item {
        const Bitmap* bitmap;
        QPoint at;
    };
    std::vector<Item> items;
    std::vector<std::pair<QString, int>> titles;
    int y = kMargin;
    // Windows missing from `order` get no section, and their bitmaps are left off the sheet.
    for (Window window : order) {
        titles.emplace_back(qs(windowName(window)), y);
        y += 26;
        int x = kMargin;
        int rowHeight = 0;
        for (const Bitmap& b : bitmaps()) {
            if (b.window != window) continue;
            // Each cell is at least 34 wide so a narrow bitmap's caption has room. A row wraps
            // when the next cell would pass the right margin, but never before its first cell, so
            // an over-wide bitmap still gets a row of its own.
            const int width = std::max(b.width, 34);
            if (x + width > kWidth - kMargin && x > kMargin) {
                x = kMargin;
                // A wrapped row starts below the tallest bitmap in the row above, plus the caption
                // height and the gap.
                y += rowHeight + kCaption + kGap;
                rowHeight = 0;
            }
            items.push_back({&b, QPoint(x, y)});
            x += width + kGap;
            rowHeight = std::max(rowHeight, b.height);
        }
        // After each window, the last row's height, the caption, the gap and 14 more pixels
        // separate it from the next section. The final y sets the sheet height.
        y += rowHeight + kCaption + kGap + 14;
    }

    QImage sheet(kWidth, y + kMargin, QImage::Format_RGB32);
    sheet.fill(QColor(0xb4, 0xb9, 0xc0));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Section titles are centred 9 pixels below the y recorded for them, inside the 26 pixels
    // reserved above their first row.
    for (const auto& [title, top] : titles) {
        drawTextAt(p, title, section, QColor(0x1d, 0x21, 0x27), kMargin, top + 9);
    }
    for (const Item& item : items) {
        p.drawImage(item.at, renderBitmap(*item.bitmap));
        QString text = QString::number(item.bitmap->id);
        // The caption is the id followed by the look's letter when the bitmap has a look, with its
        // capitals centred 8 pixels below the bitmap.
        if (item.bitmap->look != Look::None)
            text += QLatin1Char(' ') + lookLetter(item.bitmap->look);
        drawTextAt(p, text, caption, QColor(0x1d, 0x21, 0x27), item.at.x(),
                   item.at.y() + item.bitmap->height + 8);
    }
    p.end();
    return sheet;
}

QImage renderWindowMock() {
    constexpr int kMargin = 24;
    // Window positions are fixed offsets from the margin: the control panel sits 602 right of the
    // main window, the effect panel 524 below it, and the mini panel 877 across. The image extent
    // adds 108 past the mini panel and 630 in height, plus the margin.
    const QPoint main(kMargin, kMargin);
    const QPoint panel = main + QPoint(602, 0);
    const QPoint effect = main + QPoint(0, 524);
    const QPoint mini = main + QPoint(847 + 30, 0);
    QImage mock(mini.x() + 108 + kMargin, main.y() + 630 + kMargin, QImage::Format_RGB32);
    QLinearGradient desktop(0, 0, mock.width(), mock.height());
    desktop.setColorAt(0, QColor(0x4d, 0x5f, 0x73));
    desktop.setColorAt(1, QColor(0x27, 0x31, 0x3d));
    QPainter p(&mock);
    p.fillRect(mock.rect(), desktop);
    // Windows are painted in this order, so a later window covers an earlier one wherever they
    // overlap.
    paintWindow(p, Window::Main, main);
    paintWindow(p, Window::ControlPanel, panel);
    paintWindow(p, Window::EffectPanel, effect);
    paintWindow(p, Window::MiniPanel, mini);
    p.end();
    return mock;
}

}  // namespace skin
