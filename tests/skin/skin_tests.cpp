// The compiled-in skin against its table: every bitmap there at its size as 24-bit
// colour, nothing else there, every face the size of the control it paints, and the
// looks of one control telling apart at a glance.

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "resources/skin.h"
#include "skin/skin_table.h"

namespace {

using skin::Bitmap;
using skin::Control;
using skin::ControlKind;
using skin::Kind;
using skin::Look;

// Share of pixels whose colour changes by more than a faint shade between two images of
// one size: a rough "can the eye tell them apart".
double changedShare(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                                    std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            if (d > 24) ++changed;
        }
    }
    return static_cast<double>(changed) / (x.width() * x.height());
}

const Control* controlShowing(int id) {
    for (const Control& c : skin::controls()) {
        const std::vector<int> ids = skin::faceIds(c.faces);
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) return &c;
    }
    return nullptr;
}

TEST(SkinResource, EveryBitmapIsCompiledInAtItsSizeAs24BitColour) {
    for (const Bitmap& b : skin::bitmaps()) {
        SCOPED_TRACE(b.id);
        ASSERT_TRUE(hasSkinBitmap(b.id));
        const QImage image = skinBitmap(b.id);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(b.width, b.height));
        // The icon alone keeps an alpha channel, for its transparent corners.
        const bool icon = b.kind == Kind::Icon;
        EXPECT_EQ(image.hasAlphaChannel(), icon);

        // PNG header: bit depth 8 and colour type 2 (RGB), i.e. 24 bits a pixel; the
        // icon colour type 6 (RGBA).
        QFile file(QStringLiteral(":/skin/%1.png").arg(b.id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(26);
        ASSERT_EQ(head.size(), 26);
        EXPECT_EQ(head.mid(12, 4), QByteArray("IHDR"));
        EXPECT_EQ(head[24], 8);
        EXPECT_EQ(head[25], icon ? 6 : 2);
    }
}

TEST(SkinResource, ProgramIconIsOpaqueInTheMiddleAndClearInTheCorners) {
    const QImage icon = skinBitmap(239);
    ASSERT_FALSE(icon.isNull());
    const int last = icon.width() - 1;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)}) {
        EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 255);
}

TEST(SkinResource, IdsOutsideTheTableAreAbsent) {
    std::set<int> known;
    for (const Bitmap& b : skin::bitmaps()) known.insert(b.id);
    // Covers the gaps between the table's ids (the template's unused "Nega" and "XGA"
    // buttons had faces there) and the control ids, which are no bitmap ids.
    for (int id = -2; id <= 2200; ++id) {
        if (known.count(id) != 0) continue;
        SCOPED_TRACE(id);
        EXPECT_FALSE(hasSkinBitmap(id));
        EXPECT_TRUE(skinBitmap(id).isNull());
    }
}

TEST(SkinTable, IdsAreUniqueAndEveryFaceFitsItsControl) {
    std::set<int> seen;
    for (const Bitmap& b : skin::bitmaps()) {
        EXPECT_TRUE(seen.insert(b.id).second) << "id " << b.id << " twice";
    }

    // The window copies the control's width x height from the bitmap's origin, so the
    // two sizes must agree exactly; and each slot must hold a bitmap of its own look.
    for (const Control& c : skin::controls()) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        const std::pair<int, Look> looks[] = {
            {c.faces.normal, Look::Normal},
            {c.faces.pressed, Look::Pressed},
            {c.faces.disabled, Look::Disabled},
            {c.faces.armed, Look::Armed},
            {c.faces.lit, Look::Lit},
            {c.faces.heldNormal, Look::Normal},
            {c.faces.heldPressed, Look::Pressed},
        };
        for (const auto& [id, look] : looks) {
            if (id == 0) continue;
            SCOPED_TRACE(id);
            const Bitmap* b = skin::findBitmap(id);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->width, c.place.width);
            EXPECT_EQ(b->height, c.place.height);
            if (c.kind == ControlKind::Button) {
                EXPECT_EQ(b->look, look);
            }
        }
    }

    // And no face is left without a control to show it.
    for (const Bitmap& b : skin::bitmaps()) {
        if (b.kind == Kind::Splash || b.kind == Kind::Icon) continue;
        EXPECT_NE(controlShowing(b.id), nullptr) << "id " << b.id << " is shown nowhere";
    }
}

TEST(SkinTable, ControlsLieOnTheirBackgroundWithoutOverlapping) {
    for (const Control& c : skin::controls()) {
        const std::optional<int> background = skin::backgroundOf(c.window);
        if (!background) continue;
        const Bitmap* b = skin::findBitmap(*background);
        SCOPED_TRACE(c.id);
        EXPECT_GE(c.place.x, 0);
        EXPECT_GE(c.place.y, 0);
        EXPECT_LE(c.place.x + c.place.width, b->width);
        EXPECT_LE(c.place.y + c.place.height, b->height);
    }
    const auto overlap = [](const skin::Rect& a, const skin::Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    const auto all = skin::controls();
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j) {
            const Control& a = all[i];
            const Control& b = all[j];
            if (a.window != b.window || a.kind == ControlKind::Picture ||
                b.kind == ControlKind::Picture) {
                continue;
            }
            EXPECT_FALSE(overlap(a.place, b.place)) << a.id << " overlaps " << b.id;
        }
    }
}

TEST(SkinLooks, LooksOfOneControlAreToldApart) {
    // Every pair of faces of one button must differ over a good part of the face (the
    // body changes, not only the label); strips that take turns at one place (an
    // indicator off and on, the messages) at least in their words, which may differ in
    // a few glyphs only ("180" and "270").
    struct Group {
        std::vector<int> ids;
        double minimumShare;
    };
    std::vector<Group> groups;
    for (const Control& c : skin::controls()) {
        if (c.kind == ControlKind::Button) groups.push_back({skin::faceIds(c.faces), 0.05});
    }
    for (const Control& c : skin::controls()) {
        const Bitmap* b = skin::findBitmap(c.faces.normal);
        if (b == nullptr || b->kind != Kind::StatusStrip) continue;
        std::vector<int> atPlace;
        for (const Control& other : skin::controls()) {
            if (other.window == c.window && other.place.x == c.place.x &&
                other.place.y == c.place.y && other.faces.normal != 0) {
                atPlace.push_back(other.faces.normal);
            }
        }
        if (atPlace.front() == c.faces.normal) groups.push_back({atPlace, 0.005});
    }

    for (const Group& group : groups) {
        for (size_t i = 0; i < group.ids.size(); ++i) {
            for (size_t j = i + 1; j < group.ids.size(); ++j) {
                SCOPED_TRACE(testing::Message() << group.ids[i] << " vs " << group.ids[j]);
                const QImage a = skinBitmap(group.ids[i]);
                const QImage b = skinBitmap(group.ids[j]);
                ASSERT_EQ(a.size(), b.size());
                EXPECT_GT(changedShare(a, b), group.minimumShare);
            }
        }
    }
}

}  // namespace
