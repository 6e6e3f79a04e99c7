/*
 * Holds the skin as two constant tables: one row per bitmap the generator draws, with its size,
 * window, kind, look, text and symbol, and one row per control placed on a skinned window, with
 * its rectangle and the bitmap ids of its faces. Small row makers fill the shared Bitmap shape, so
 * each kind sets only the fields it uses and leaves the rest empty. The public functions only read
 * the tables. bitmaps and controls hand out spans over them, findBitmap and backgroundOf search
 * the bitmap rows in order, windowName gives a window's display name, and faceIds turns a
 * control's faces into a list of ids. Everything is constexpr, so nothing is built at run time and
 * the tables need no set-up call.
 */
#include "skin/skin_table.h"

#include <algorithm>
#include <iterator>

namespace skin {

namespace {

using S = Symbol;

// One-letter looks keep each bitmap row short enough for one line; F is Look::Armed, the extra
// state of the memory, divide and preset buttons.
constexpr Look N = Look::Normal;
constexpr Look P = Look::Pressed;
constexpr Look D = Look::Disabled;
constexpr Look F = Look::Armed;
constexpr Look L = Look::Lit;

// Window aliases for the same reason; Window::Splash gets none because only splashScreen uses it.
constexpr Window kMain = Window::Main;
constexpr Window kPanel = Window::ControlPanel;
constexpr Window kMini = Window::MiniPanel;
constexpr Window kEffect = Window::EffectPanel;
constexpr Window kPage = Window::PageSetup;

// Each row maker starts a line of the table with the bitmap id; the build reads the ids
// from those lines to know which files the generator writes, so keep one row per line.
constexpr Bitmap face(int id, int width, int height, Window window, Look look,
                      std::string_view label, Symbol symbol = S::None,
                      std::string_view detail = {}) {
    // Bitmap's ten fields in order are id, width, height, window, kind, look, label, detail,
    // symbol and headings; each maker names all ten. A face is a labelled Kind::Button: detail is
    // optional extra text such as "256x192" with QUAR., symbol an optional sign, and headings stay
    // empty because only backgrounds carry them.
    return Bitmap{id, width, height, window, Kind::Button, look, label, detail, symbol, {}};
}

// A Kind::GlyphButton has no label or detail, so its symbol and look alone set it apart; 405 and
// 406 differ only in look.
constexpr Bitmap glyph(int id, int width, int height, Window window, Look look, Symbol symbol) {
    // Glyph sizes are given per row, not derived: 15 x 19 or 14 x 19 on the title strips, 14 x 16
    // on the effect panel, 13 x 16 on the mini panel, 24 x 20 for page set-up.
    return Bitmap{id, width, height, window, Kind::GlyphButton, look, {}, {}, symbol, {}};
}

// Status strips always belong to the control panel and are always 26 high, the height of the
// panel's strip rows at y 274 and y 300; only width, look and text vary.
constexpr Bitmap strip(int id, int width, Look look, std::string_view label,
                       std::string_view detail = {}) {
    // For example, strip(307, 70, N, "FREEZE") gives a 70 x 26 grey strip, and the first row's
    // widths 70 + 63 + 63 + 47 = 243 fill the panel's full 243-pixel width.
    return Bitmap{id, width, 26, kPanel, Kind::StatusStrip, look, label, detail, S::None, {}};
}

// Look::None because a title strip has one state; the one row built here, 418 at 126 x 19, is
// placed by the panel as picture 2150 at {18, 1, 126, 19}.
constexpr Bitmap titleStrip(int id, int width, int height, Window window, std::string_view label,
                            std::string_view detail) {
    return Bitmap{id,         width, height, window,  Kind::TitleStrip,
                  Look::None, label, detail, S::None, {}};
}

// A background stores the window title in the label slot and its headings as a span. The span
// points at the constexpr heading arrays above, which last for the whole run, so keeping it in the
// table is sound.
constexpr Bitmap background(int id, int width, int height, Window window, std::string_view title,
                            std::span<const Heading> headings = {}) {
    // Windows without headings, such as the mini panel's 280, pass nothing and get an empty span.
    return Bitmap{id,         width, height, window,  Kind::Background,
                  Look::None, title, {},     S::None, headings};
}

// The splash has its own window, Window::Splash, and keeps its subtitle in the detail slot;
// backgroundOf treats it as that window's background.
constexpr Bitmap splashScreen(int id, int width, int height, std::string_view title,
                              std::string_view subtitle) {
    return Bitmap{id,         width, height,   Window::Splash, Kind::Splash,
                  Look::None, title, subtitle, S::None,        {}};
}

// An icon carries only id, size and window; 239 is the one row, 48 x 48 under the main window.
constexpr Bitmap icon(int id, int width, int height, Window window) {
    return Bitmap{id, width, height, window, Kind::Icon, Look::None, {}, {}, S::None, {}};
}

// The strip between the picture and the mode buttons.
constexpr Heading kMainHeadings[] = {
    {{43, 443, 258, 14}, "DISPLAY MODE"},
    {{362, 443, 192, 14}, "TOOLS"},
};

// Each heading sits in the gap above its group's first row of buttons.
constexpr Heading kPanelHeadings[] = {
    {{10, 37, 100, 14}, "ZOOM / FOCUS"},      {{129, 37, 100, 14}, "IRIS / COLOR"},
    {{10, 140, 100, 14}, "AUTO FUNCTION"},    {{129, 162, 100, 13}, "LAMP"},
    {{10, 210, 226, 14}, "CONTROL FUNCTION"}, {{8, 329, 133, 14}, "DIGITAL FUNCTION"},
    {{148, 329, 90, 14}, "PRESET"},           {{8, 449, 229, 14}, "IMAGE CAPTURE / SAVE / PRINT"},
};

// The histogram box's label and the three value fields' labels.
constexpr Heading kEffectLabels[] = {
    {{33, 76, 62, 15}, "Histogram", HeadingStyle::Label},
    {{116, 87, 38, 15}, "Value:", HeadingStyle::FieldLabel},
    {{213, 87, 38, 15}, "Value:", HeadingStyle::FieldLabel},
    {{309, 87, 38, 15}, "Value:", HeadingStyle::FieldLabel},
};

// Grouped by window, main window first. A button's looks sit on adjacent rows, but their ids need
// not run in order: QUAR. is 227 and 228, then 337 when disabled. Disabled looks exist only for
// some buttons; EXIT, the Option and corner glyphs and the page set-up buttons have none, and the
// controls that use them leave .disabled at 0. findBitmap and backgroundOf walk these rows in
// order, so where two rows could match, the earlier one wins.
constexpr Bitmap kBitmaps[] = {
    // Main window: bottom row 60 x 44, title strip buttons.
    face(235, 60, 44, kMain, N, "EXIT"),
    face(236, 60, 44, kMain, P, "EXIT"),
    face(227, 60, 44, kMain, N, "QUAR.", S::None, "256x192"),
    face(228, 60, 44, kMain, P, "QUAR.", S::None, "256x192"),
    face(337, 60, 44, kMain, D, "QUAR.", S::None, "256x192"),
    face(229, 60, 44, kMain, N, "HALF", S::None, "512x384"),
    face(230, 60, 44, kMain, P, "HALF", S::None, "512x384"),
    face(338, 60, 44, kMain, D, "HALF", S::None, "512x384"),
    face(231, 60, 44, kMain, N, "FULL", S::None, "1024x768"),
    face(232, 60, 44, kMain, P, "FULL", S::None, "1024x768"),
    face(339, 60, 44, kMain, D, "FULL", S::None, "1024x768"),
    face(237, 60, 44, kMain, N, "SCREEN", S::None, "FULL"),
    face(238, 60, 44, kMain, P, "SCREEN", S::None, "FULL"),
    face(340, 60, 44, kMain, D, "SCREEN", S::None, "FULL"),
    face(233, 60, 44, kMain, N, "CONTROL", S::None, "PANEL"),
    face(234, 60, 44, kMain, P, "CONTROL", S::None, "PANEL"),
    face(401, 60, 44, kMain, D, "CONTROL", S::None, "PANEL"),
    face(402, 60, 44, kMain, N, "Q-SAVE", S::None, "[F2]"),
    face(404, 60, 44, kMain, P, "Q-SAVE", S::None, "[F2]"),
    face(403, 60, 44, kMain, D, "Q-SAVE", S::None, "[F2]"),
    glyph(407, 15, 19, kMain, N, S::Minimise),
    glyph(408, 15, 19, kMain, P, S::Minimise),
    // Also the control panel's close button, whose disabled look is 417.
    glyph(405, 15, 19, kMain, N, S::Close),
    glyph(406, 15, 19, kMain, P, S::Close),
    face(424, 45, 15, kMain, N, "Option"),
    face(426, 45, 15, kMain, P, "Option"),
    glyph(420, 14, 19, kMain, N, S::CornerA),
    glyph(421, 14, 19, kMain, P, S::CornerA),

    // Full control panel.
    glyph(417, 15, 19, kPanel, D, S::Close),
    face(132, 42, 44, kPanel, N, "Tele", S::ZoomIn),
    face(135, 42, 44, kPanel, P, "Tele", S::ZoomIn),
    face(341, 42, 44, kPanel, D, "Tele", S::ZoomIn),
    face(133, 42, 44, kPanel, N, "Wide", S::ZoomOut),
    face(134, 42, 44, kPanel, P, "Wide", S::ZoomOut),
    face(342, 42, 44, kPanel, D, "Wide", S::ZoomOut),
    face(136, 42, 44, kPanel, N, "IRIS-", S::IrisClose),
    face(137, 42, 44, kPanel, P, "IRIS-", S::IrisClose),
    face(343, 42, 44, kPanel, D, "IRIS-", S::IrisClose),
    face(138, 42, 44, kPanel, N, "IRIS+", S::IrisOpen),
    face(139, 42, 44, kPanel, P, "IRIS+", S::IrisOpen),
    face(344, 42, 44, kPanel, D, "IRIS+", S::IrisOpen),
    face(141, 42, 44, kPanel, N, "AF", S::AutoFocus),
    face(174, 42, 44, kPanel, P, "AF", S::AutoFocus),
    face(336, 42, 44, kPanel, D, "AF", S::AutoFocus),
    face(142, 42, 44, kPanel, N, "AWC", S::WhiteBalance),
    face(175, 42, 44, kPanel, P, "AWC", S::WhiteBalance),
    face(335, 42, 44, kPanel, D, "AWC", S::WhiteBalance),
    face(143, 44, 26, kPanel, N, "Near"),
    face(177, 44, 26, kPanel, P, "Near"),
    face(346, 44, 26, kPanel, D, "Near"),
    face(144, 44, 26, kPanel, N, "Far"),
    face(176, 44, 26, kPanel, P, "Far"),
    face(345, 44, 26, kPanel, D, "Far"),
    face(145, 44, 26, kPanel, N, "Blue-", S::Blue),
    face(178, 44, 26, kPanel, P, "Blue-", S::Blue),
    face(348, 44, 26, kPanel, D, "Blue-", S::Blue),
    face(146, 44, 26, kPanel, N, "Blue+", S::Blue),
    face(179, 44, 26, kPanel, P, "Blue+", S::Blue),
    face(347, 44, 26, kPanel, D, "Blue+", S::Blue),
    face(147, 44, 26, kPanel, N, "Red-", S::Red),
    face(181, 44, 26, kPanel, P, "Red-", S::Red),
    face(350, 44, 26, kPanel, D, "Red-", S::Red),
    face(148, 44, 26, kPanel, N, "Red+", S::Red),
    face(180, 44, 26, kPanel, P, "Red+", S::Red),
    face(349, 44, 26, kPanel, D, "Red+", S::Red),
    face(149, 44, 26, kPanel, N, "ON"),
    face(182, 44, 26, kPanel, P, "ON"),
    face(352, 44, 26, kPanel, D, "ON"),
    face(150, 44, 26, kPanel, N, "OFF"),
    face(183, 44, 26, kPanel, P, "OFF"),
    face(351, 44, 26, kPanel, D, "OFF"),
    face(152, 42, 44, kPanel, N, "Aper.", S::Sharpen),
    face(185, 42, 44, kPanel, P, "Aper.", S::Sharpen),
    face(354, 42, 44, kPanel, D, "Aper.", S::Sharpen),
    face(153, 42, 44, kPanel, N, "Fz.", S::Freeze),
    face(186, 42, 44, kPanel, P, "Fz.", S::Freeze),
    face(353, 42, 44, kPanel, D, "Fz.", S::Freeze),
    face(154, 42, 44, kPanel, N, "Hz", S::Frequency),
    face(189, 42, 44, kPanel, P, "Hz", S::Frequency),
    face(356, 42, 44, kPanel, D, "Hz", S::Frequency),
    face(155, 42, 44, kPanel, N, "Ext.", S::Input),
    face(187, 42, 44, kPanel, P, "Ext.", S::Input),
    face(355, 42, 44, kPanel, D, "Ext.", S::Input),
    face(157, 42, 44, kPanel, N, "Rot.", S::Rotate),
    face(190, 42, 44, kPanel, P, "Rot.", S::Rotate),
    face(357, 42, 44, kPanel, D, "Rot.", S::Rotate),
    face(158, 42, 44, kPanel, N, "Free", S::Live),
    face(192, 42, 44, kPanel, P, "Free", S::Live),
    face(326, 42, 44, kPanel, D, "Free", S::Live),
    face(159, 42, 44, kPanel, N, "I-sav", S::MemoryStore),
    face(193, 42, 44, kPanel, P, "I-sav", S::MemoryStore),
    face(358, 42, 44, kPanel, D, "I-sav", S::MemoryStore),
    face(324, 42, 44, kPanel, F, "I-sav", S::MemoryStore),
    face(160, 42, 44, kPanel, N, "I-rcl", S::MemoryRecall),
    face(194, 42, 44, kPanel, P, "I-rcl", S::MemoryRecall),
    face(359, 42, 44, kPanel, D, "I-rcl", S::MemoryRecall),
    face(323, 42, 44, kPanel, F, "I-rcl", S::MemoryRecall),
    face(161, 42, 44, kPanel, N, "Div2", S::Divide2),
    face(195, 42, 44, kPanel, P, "Div2", S::Divide2),
    face(362, 42, 44, kPanel, D, "Div2", S::Divide2),
    face(325, 42, 44, kPanel, F, "Div2", S::Divide2),
    face(162, 42, 44, kPanel, N, "Shift", S::Shift),
    face(196, 42, 44, kPanel, P, "Shift", S::Shift),
    face(327, 42, 44, kPanel, D, "Shift", S::Shift),
    face(163, 42, 44, kPanel, N, "Div9", S::Divide9),
    face(197, 42, 44, kPanel, P, "Div9", S::Divide9),
    face(363, 42, 44, kPanel, D, "Div9", S::Divide9),
    face(208, 21, 22, kPanel, N, "1"),
    face(200, 21, 22, kPanel, P, "1"),
    face(166, 21, 22, kPanel, D, "1"),
    face(209, 21, 22, kPanel, N, "2"),
    face(201, 21, 22, kPanel, P, "2"),
    face(167, 21, 22, kPanel, D, "2"),
    face(210, 21, 22, kPanel, N, "3"),
    face(202, 21, 22, kPanel, P, "3"),
    face(168, 21, 22, kPanel, D, "3"),
    face(211, 21, 22, kPanel, N, "4"),
    face(203, 21, 22, kPanel, P, "4"),
    face(169, 21, 22, kPanel, D, "4"),
    face(212, 21, 22, kPanel, N, "5"),
    face(204, 21, 22, kPanel, P, "5"),
    face(170, 21, 22, kPanel, D, "5"),
    face(213, 21, 22, kPanel, N, "6"),
    face(205, 21, 22, kPanel, P, "6"),
    face(171, 21, 22, kPanel, D, "6"),
    face(214, 21, 22, kPanel, N, "7"),
    face(206, 21, 22, kPanel, P, "7"),
    face(172, 21, 22, kPanel, D, "7"),
    face(215, 21, 22, kPanel, N, "8"),
    face(207, 21, 22, kPanel, P, "8"),
    face(173, 21, 22, kPanel, D, "8"),
    face(164, 42, 44, kPanel, N, "Pexe", S::PresetRun),
    face(199, 42, 44, kPanel, P, "Pexe", S::PresetRun),
    face(360, 42, 44, kPanel, D, "Pexe", S::PresetRun),
    face(321, 42, 44, kPanel, F, "Pexe", S::PresetRun),
    face(165, 42, 44, kPanel, N, "Psav", S::PresetStore),
    face(198, 42, 44, kPanel, P, "Psav", S::PresetStore),
    face(361, 42, 44, kPanel, D, "Psav", S::PresetStore),
    face(322, 42, 44, kPanel, F, "Psav", S::PresetStore),
    face(216, 60, 38, kPanel, N, "Capture", S::Shutter),
    face(217, 60, 38, kPanel, P, "Capture", S::Shutter),
    face(218, 60, 38, kPanel, D, "Capture", S::Shutter),
    face(333, 60, 38, kPanel, N, "Release", S::Resume),
    face(334, 60, 38, kPanel, P, "Release", S::Resume),
    face(219, 60, 38, kPanel, N, "Save", S::Disk),
    face(221, 60, 38, kPanel, P, "Save", S::Disk),
    face(222, 60, 38, kPanel, D, "Save", S::Disk),
    face(220, 60, 38, kPanel, N, "Print", S::Printer),
    face(223, 60, 38, kPanel, P, "Print", S::Printer),
    face(224, 60, 38, kPanel, D, "Print", S::Printer),
    face(409, 40, 38, kPanel, N, "DIP", S::Effects),
    face(411, 40, 38, kPanel, P, "DIP", S::Effects),
    face(410, 40, 38, kPanel, D, "DIP", S::Effects),
    glyph(369, 14, 19, kPanel, N, S::Collapse),
    glyph(371, 14, 19, kPanel, P, S::Collapse),
    glyph(370, 14, 19, kPanel, D, S::Collapse),
    face(366, 45, 15, kPanel, N, "HALF"),
    face(368, 45, 15, kPanel, P, "HALF"),
    face(367, 45, 15, kPanel, D, "HALF"),

    // Mini control panel: 15-pixel rows.
    face(281, 30, 15, kMini, N, "Tele"),
    face(282, 30, 15, kMini, P, "Tele"),
    face(412, 30, 15, kMini, D, "Tele"),
    face(283, 30, 15, kMini, N, "Wide"),
    face(284, 30, 15, kMini, P, "Wide"),
    face(413, 30, 15, kMini, D, "Wide"),
    face(285, 30, 15, kMini, N, "AWC"),
    face(286, 30, 15, kMini, P, "AWC"),
    face(414, 30, 15, kMini, D, "AWC"),
    face(290, 98, 15, kMini, N, "Capture Image", S::Shutter),
    face(291, 98, 15, kMini, P, "Capture Image", S::Shutter),
    face(422, 98, 15, kMini, D, "Capture Image", S::Shutter),
    face(298, 98, 15, kMini, N, "Release Image", S::Resume),
    face(299, 98, 15, kMini, P, "Release Image", S::Resume),
    face(292, 45, 15, kMini, N, "Save"),
    face(293, 45, 15, kMini, P, "Save"),
    face(294, 45, 15, kMini, D, "Save"),
    face(295, 45, 15, kMini, N, "Print"),
    face(296, 45, 15, kMini, P, "Print"),
    face(297, 45, 15, kMini, D, "Print"),
    face(300, 45, 15, kMini, N, "DIP"),
    face(301, 45, 15, kMini, P, "DIP"),
    face(302, 45, 15, kMini, D, "DIP"),
    face(303, 45, 15, kMini, N, "Half"),
    face(304, 45, 15, kMini, P, "Half"),
    face(415, 45, 15, kMini, D, "Half"),
    glyph(364, 13, 16, kMini, N, S::Expand),
    glyph(365, 13, 16, kMini, P, S::Expand),
    glyph(416, 13, 16, kMini, D, S::Expand),

    // Image-effect panel: no disabled looks; the effects light when chosen.
    glyph(399, 14, 16, kEffect, N, S::Close),
    glyph(400, 14, 16, kEffect, P, S::Close),
    face(374, 90, 15, kEffect, N, "Default"),
    face(375, 90, 15, kEffect, P, "Default"),
    face(379, 90, 15, kEffect, N, "Grayscale", S::Led),
    face(381, 90, 15, kEffect, L, "Grayscale", S::Led),
    face(377, 90, 15, kEffect, P, "Grayscale", S::Led),
    face(378, 90, 15, kEffect, N, "Negative", S::Led),
    face(380, 90, 15, kEffect, L, "Negative", S::Led),
    face(376, 90, 15, kEffect, P, "Negative", S::Led),
    face(382, 90, 15, kEffect, N, "Binarization", S::Led),
    face(383, 90, 15, kEffect, L, "Binarization", S::Led),
    face(384, 90, 15, kEffect, P, "Binarization", S::Led),
    face(385, 90, 15, kEffect, N, "Edge Detection", S::Led),
    face(386, 90, 15, kEffect, L, "Edge Detection", S::Led),
    face(387, 90, 15, kEffect, P, "Edge Detection", S::Led),
    face(390, 90, 15, kEffect, N, "Emboss", S::Led),
    face(391, 90, 15, kEffect, L, "Emboss", S::Led),
    face(392, 90, 15, kEffect, P, "Emboss", S::Led),
    face(394, 90, 15, kEffect, N, "Image Rotation", S::Led),
    face(395, 90, 15, kEffect, L, "Image Rotation", S::Led),
    face(396, 90, 15, kEffect, P, "Image Rotation", S::Led),
    face(393, 90, 15, kEffect, N, "Mosaic", S::Led),
    face(388, 90, 15, kEffect, L, "Mosaic", S::Led),
    face(389, 90, 15, kEffect, P, "Mosaic", S::Led),
    face(397, 38, 13, kEffect, N, "Reset"),
    face(398, 38, 13, kEffect, P, "Reset"),

    // Page set-up position buttons: a page with the picture at that place.
    glyph(268, 24, 20, kPage, N, S::PageTopLeft),
    glyph(269, 24, 20, kPage, P, S::PageTopLeft),
    glyph(264, 24, 20, kPage, N, S::PageTop),
    glyph(265, 24, 20, kPage, P, S::PageTop),
    glyph(266, 24, 20, kPage, N, S::PageTopRight),
    glyph(267, 24, 20, kPage, P, S::PageTopRight),
    glyph(270, 24, 20, kPage, N, S::PageLeft),
    glyph(271, 24, 20, kPage, P, S::PageLeft),
    glyph(261, 24, 20, kPage, N, S::PageCentre),
    glyph(263, 24, 20, kPage, P, S::PageCentre),
    glyph(272, 24, 20, kPage, N, S::PageRight),
    glyph(273, 24, 20, kPage, P, S::PageRight),
    glyph(276, 24, 20, kPage, N, S::PageBottomLeft),
    glyph(277, 24, 20, kPage, P, S::PageBottomLeft),
    glyph(274, 24, 20, kPage, N, S::PageBottom),
    glyph(275, 24, 20, kPage, P, S::PageBottom),
    glyph(278, 24, 20, kPage, N, S::PageBottomRight),
    glyph(279, 24, 20, kPage, P, S::PageBottomRight),

    // Backgrounds. The two main ones differ only in which camera model they serve.
    background(429, 600, 521, kMain, "VZ-7 View Panel", kMainHeadings),
    background(430, 600, 521, kMain, "VZ-7 View Panel", kMainHeadings),
    background(131, 243, 522, kPanel, "Control Panel", kPanelHeadings),
    background(280, 106, 104, kMini, "Control"),
    background(373, 398, 104, kEffect, "Digital Image Effect Panel", kEffectLabels),
    splashScreen(306, 441, 211, "VZ-7", "USB Document Camera Viewer"),

    // The program icon: the main window's and the about box's.
    icon(239, 48, 48, kMain),

    // Control panel status strips: grey (Normal) is a function at rest, dark (Lit) at work.
    strip(307, 70, N, "FREEZE"),
    strip(312, 70, L, "FREEZE"),
    strip(308, 63, N, "APERTURE"),
    strip(313, 63, L, "APERTURE"),
    strip(309, 63, N, "INTERNAL"),
    strip(314, 63, L, "EXTERNAL"),
    strip(310, 47, L, "LAMP"),
    strip(315, 47, N, "LAMP"),
    strip(311, 243, N, ""),
    strip(317, 243, N, "System Image Rotation", "90\u00b0"),
    strip(318, 243, N, "System Image Rotation", "180\u00b0"),
    strip(316, 243, N, "System Image Rotation", "270\u00b0"),
    strip(319, 243, N, "Preset EXE", "Select Number"),
    strip(320, 243, N, "Preset Save", "Select Number"),
    strip(328, 243, N, "Image Recall", "Select Number"),
    strip(329, 243, N, "Image Save", "Select Number"),
    strip(330, 243, N, "Image Divide", "Select Number"),
    strip(331, 243, N, "The Image is recalled from the Memory"),
    strip(332, 243, N, "The Image is divided and recalled"),
    titleStrip(418, 126, 19, kPanel, "Control Panel", "USB 1.1"),
};

// Short names for the two kinds most control rows use. In the main window, the bottom buttons are
// 60 x 44 at x 43, 109, 175 and 241, a step of 66 with 6 pixels between. DISPLAY MODE's heading,
// 258 wide from 43, ends at 301, the right edge of the fourth button; TOOLS, 192 wide from 362,
// ends at 554, the right edge of EXIT.
constexpr ControlKind kPicture = ControlKind::Picture;
// A picture row names only a normal face. The full-window ones match their background's size, such
// as {0, 0, 600, 521} for 429. The panel's strips share rectangles: each status position at y 274
// has one grey and one dark row, and the rotation, preset and image strips all sit at {0, 300,
// 243, 26}.
constexpr ControlKind kButton = ControlKind::Button;

// Each row is {window, id, rectangle as left, top, width, height, kind, faces}, and the rectangle
// matches the size of the faces it shows. Face fields left unnamed stay 0, which faceIds drops,
// and CheckBox, Slider and Field rows have no faces at all. An id can appear in more than one
// window (2 in three of them; 2014 and 2015 in both panels), so window and id together pick a
// control. Page set-up rows step 26 across and 22 down, 24 x 20 buttons with 2 pixels between,
// making a 76 x 64 block.
constexpr Control kControls[] = {
    // Main window, normal shape.
    {kMain, 2055, {0, 0, 600, 521}, kPicture, {.normal = 429}},
    {kMain, 2165, {0, 0, 600, 521}, kPicture, {.normal = 430}},
    {kMain, 2057, {43, 461, 60, 44}, kButton, {.normal = 227, .pressed = 228, .disabled = 337}},
    {kMain, 2060, {109, 461, 60, 44}, kButton, {.normal = 229, .pressed = 230, .disabled = 338}},
    {kMain, 2062, {175, 461, 60, 44}, kButton, {.normal = 231, .pressed = 232, .disabled = 339}},
    {kMain, 2064, {241, 461, 60, 44}, kButton, {.normal = 237, .pressed = 238, .disabled = 340}},
    {kMain, 2147, {362, 461, 60, 44}, kButton, {.normal = 402, .pressed = 404, .disabled = 403}},
    {kMain, 2066, {428, 461, 60, 44}, kButton, {.normal = 233, .pressed = 234, .disabled = 401}},
    {kMain, 2, {494, 461, 60, 44}, kButton, {.normal = 235, .pressed = 236}},
    {kMain, 2152, {1, 1, 14, 19}, kButton, {.normal = 420, .pressed = 421}},
    {kMain, 2150, {510, 3, 45, 15}, kButton, {.normal = 424, .pressed = 426}},
    {kMain, 2148, {568, 1, 15, 19}, kButton, {.normal = 407, .pressed = 408}},
    {kMain, 2149, {584, 1, 15, 19}, kButton, {.normal = 405, .pressed = 406}},

    // Full control panel.
    {kPanel, 2018, {0, 0, 243, 522}, kPicture, {.normal = 131}},
    {kPanel, 2015, {13, 57, 42, 44}, kButton, {.normal = 133, .pressed = 134, .disabled = 342}},
    {kPanel, 2014, {64, 57, 42, 44}, kButton, {.normal = 132, .pressed = 135, .disabled = 341}},
    {kPanel, 2021, {12, 105, 44, 26}, kButton, {.normal = 143, .pressed = 177, .disabled = 346}},
    {kPanel, 2068, {63, 105, 44, 26}, kButton, {.normal = 144, .pressed = 176, .disabled = 345}},
    {kPanel, 2016, {132, 57, 42, 44}, kButton, {.normal = 136, .pressed = 137, .disabled = 343}},
    {kPanel, 2017, {183, 57, 42, 44}, kButton, {.normal = 138, .pressed = 139, .disabled = 344}},
    {kPanel, 2023, {131, 105, 44, 26}, kButton, {.normal = 145, .pressed = 178, .disabled = 348}},
    {kPanel, 2024, {182, 105, 44, 26}, kButton, {.normal = 146, .pressed = 179, .disabled = 347}},
    {kPanel, 2025, {131, 133, 44, 26}, kButton, {.normal = 147, .pressed = 181, .disabled = 350}},
    {kPanel, 2026, {182, 133, 44, 26}, kButton, {.normal = 148, .pressed = 180, .disabled = 349}},
    {kPanel, 2019, {13, 159, 42, 44}, kButton, {.normal = 141, .pressed = 174, .disabled = 336}},
    {kPanel, 2020, {64, 159, 42, 44}, kButton, {.normal = 142, .pressed = 175, .disabled = 335}},
    {kPanel, 2027, {131, 177, 44, 26}, kButton, {.normal = 149, .pressed = 182, .disabled = 352}},
    {kPanel, 2028, {182, 177, 44, 26}, kButton, {.normal = 150, .pressed = 183, .disabled = 351}},
    {kPanel, 2035, {10, 229, 42, 44}, kButton, {.normal = 157, .pressed = 190, .disabled = 357}},
    {kPanel, 2030, {56, 229, 42, 44}, kButton, {.normal = 152, .pressed = 185, .disabled = 354}},
    {kPanel, 2031, {102, 229, 42, 44}, kButton, {.normal = 153, .pressed = 186, .disabled = 353}},
    {kPanel, 2032, {148, 229, 42, 44}, kButton, {.normal = 154, .pressed = 189, .disabled = 356}},
    {kPanel, 2033, {194, 229, 42, 44}, kButton, {.normal = 155, .pressed = 187, .disabled = 355}},
    {kPanel, 2105, {0, 274, 70, 26}, kPicture, {.normal = 307}},
    {kPanel, 2110, {0, 274, 70, 26}, kPicture, {.normal = 312}},
    {kPanel, 2106, {70, 274, 63, 26}, kPicture, {.normal = 308}},
    {kPanel, 2111, {70, 274, 63, 26}, kPicture, {.normal = 313}},
    {kPanel, 2107, {133, 274, 63, 26}, kPicture, {.normal = 309}},
    {kPanel, 2112, {133, 274, 63, 26}, kPicture, {.normal = 314}},
    {kPanel, 2113, {196, 274, 47, 26}, kPicture, {.normal = 315}},
    {kPanel, 2108, {196, 274, 47, 26}, kPicture, {.normal = 310}},
    {kPanel, 2109, {0, 300, 243, 26}, kPicture, {.normal = 311}},
    {kPanel, 2114, {0, 300, 243, 26}, kPicture, {.normal = 317}},
    {kPanel, 2115, {0, 300, 243, 26}, kPicture, {.normal = 318}},
    {kPanel, 2116, {0, 300, 243, 26}, kPicture, {.normal = 316}},
    {kPanel, 2117, {0, 300, 243, 26}, kPicture, {.normal = 319}},
    {kPanel, 2118, {0, 300, 243, 26}, kPicture, {.normal = 320}},
    {kPanel, 2119, {0, 300, 243, 26}, kPicture, {.normal = 328}},
    {kPanel, 2120, {0, 300, 243, 26}, kPicture, {.normal = 329}},
    {kPanel, 2121, {0, 300, 243, 26}, kPicture, {.normal = 330}},
    {kPanel, 2122, {0, 300, 243, 26}, kPicture, {.normal = 331}},
    {kPanel, 2123, {0, 300, 243, 26}, kPicture, {.normal = 332}},
    {kPanel, 2036, {8, 347, 42, 44}, kButton, {.normal = 158, .pressed = 192, .disabled = 326}},
    {kPanel,
     2037,
     {54, 347, 42, 44},
     kButton,
     {.normal = 159, .pressed = 193, .disabled = 358, .armed = 324}},
    {kPanel,
     2038,
     {99, 347, 42, 44},
     kButton,
     {.normal = 160, .pressed = 194, .disabled = 359, .armed = 323}},
    {kPanel,
     2039,
     {8, 393, 42, 44},
     kButton,
     {.normal = 161, .pressed = 195, .disabled = 362, .armed = 325}},
    {kPanel, 2040, {54, 393, 42, 44}, kButton, {.normal = 162, .pressed = 196, .disabled = 327}},
    {kPanel, 2041, {99, 393, 42, 44}, kButton, {.normal = 163, .pressed = 197, .disabled = 363}},
    {kPanel,
     2050,
     {148, 347, 42, 44},
     kButton,
     {.normal = 164, .pressed = 199, .disabled = 360, .armed = 321}},
    {kPanel,
     2051,
     {194, 347, 42, 44},
     kButton,
     {.normal = 165, .pressed = 198, .disabled = 361, .armed = 322}},
    {kPanel, 2042, {148, 394, 21, 22}, kButton, {.normal = 208, .pressed = 200, .disabled = 166}},
    {kPanel, 2043, {171, 394, 21, 22}, kButton, {.normal = 209, .pressed = 201, .disabled = 167}},
    {kPanel, 2044, {194, 394, 21, 22}, kButton, {.normal = 210, .pressed = 202, .disabled = 168}},
    {kPanel, 2045, {217, 394, 21, 22}, kButton, {.normal = 211, .pressed = 203, .disabled = 169}},
    {kPanel, 2046, {148, 418, 21, 22}, kButton, {.normal = 212, .pressed = 204, .disabled = 170}},
    {kPanel, 2047, {171, 418, 21, 22}, kButton, {.normal = 213, .pressed = 205, .disabled = 171}},
    {kPanel, 2048, {194, 418, 21, 22}, kButton, {.normal = 214, .pressed = 206, .disabled = 172}},
    {kPanel, 2049, {217, 418, 21, 22}, kButton, {.normal = 215, .pressed = 207, .disabled = 173}},
    {kPanel,
     2052,
     {7, 468, 60, 38},
     kButton,
     {.normal = 216, .pressed = 217, .disabled = 218, .heldNormal = 333, .heldPressed = 334}},
    {kPanel, 2053, {71, 468, 60, 38}, kButton, {.normal = 219, .pressed = 221, .disabled = 222}},
    {kPanel, 2054, {132, 468, 60, 38}, kButton, {.normal = 220, .pressed = 223, .disabled = 224}},
    {kPanel, 2127, {197, 468, 40, 38}, kButton, {.normal = 409, .pressed = 411, .disabled = 410}},
    {kPanel, 2, {227, 1, 15, 19}, kButton, {.normal = 405, .pressed = 406, .disabled = 417}},
    {kPanel, 2125, {1, 1, 14, 19}, kButton, {.normal = 369, .pressed = 371, .disabled = 370}},
    {kPanel, 2126, {176, 3, 45, 15}, kButton, {.normal = 366, .pressed = 368, .disabled = 367}},
    {kPanel, 2150, {18, 1, 126, 19}, kPicture, {.normal = 418}},

    // Mini control panel.
    {kMini, 2103, {0, 0, 106, 104}, kPicture, {.normal = 280}},
    {kMini, 2015, {4, 23, 30, 15}, kButton, {.normal = 283, .pressed = 284, .disabled = 413}},
    {kMini, 2014, {36, 23, 30, 15}, kButton, {.normal = 281, .pressed = 282, .disabled = 412}},
    {kMini, 2055, {72, 23, 30, 15}, kButton, {.normal = 285, .pressed = 286, .disabled = 414}},
    {kMini,
     2052,
     {4, 46, 98, 15},
     kButton,
     {.normal = 290, .pressed = 291, .disabled = 422, .heldNormal = 298, .heldPressed = 299}},
    {kMini, 2053, {4, 65, 45, 15}, kButton, {.normal = 292, .pressed = 293, .disabled = 294}},
    {kMini, 2054, {57, 65, 45, 15}, kButton, {.normal = 295, .pressed = 296, .disabled = 297}},
    {kMini, 2056, {4, 84, 45, 15}, kButton, {.normal = 300, .pressed = 301, .disabled = 302}},
    {kMini, 2059, {57, 84, 45, 15}, kButton, {.normal = 303, .pressed = 304, .disabled = 415}},
    {kMini, 2124, {1, 1, 13, 16}, kButton, {.normal = 364, .pressed = 365, .disabled = 416}},

    // Image-effect panel, with the native controls its background leaves room for.
    {kEffect, 2127, {0, 0, 398, 104}, kPicture, {.normal = 373}},
    {kEffect, 2129, {10, 28, 90, 15}, kButton, {.normal = 374, .pressed = 375}},
    {kEffect, 2128, {10, 49, 90, 15}, kButton, {.normal = 379, .pressed = 377, .lit = 381}},
    {kEffect, 2131, {14, 76, 15, 15}, ControlKind::CheckBox, {}},
    {kEffect, 2130, {106, 28, 90, 15}, kButton, {.normal = 378, .pressed = 376, .lit = 380}},
    {kEffect, 2132, {106, 49, 90, 15}, kButton, {.normal = 382, .pressed = 384, .lit = 383}},
    {kEffect, 2133, {106, 68, 90, 18}, ControlKind::Slider, {}},
    {kEffect, 2137, {202, 28, 90, 15}, kButton, {.normal = 385, .pressed = 387, .lit = 386}},
    {kEffect, 2139, {202, 49, 90, 15}, kButton, {.normal = 394, .pressed = 396, .lit = 395}},
    {kEffect, 2140, {202, 68, 90, 18}, ControlKind::Slider, {}},
    {kEffect, 2138, {298, 28, 90, 15}, kButton, {.normal = 390, .pressed = 392, .lit = 391}},
    {kEffect, 2142, {298, 49, 90, 15}, kButton, {.normal = 393, .pressed = 389, .lit = 388}},
    {kEffect, 2143, {298, 68, 90, 18}, ControlKind::Slider, {}},
    {kEffect, 2145, {157, 87, 25, 15}, ControlKind::Field, {}},
    {kEffect, 2141, {254, 87, 25, 15}, ControlKind::Field, {}},
    {kEffect, 2146, {350, 87, 25, 15}, ControlKind::Field, {}},
    {kEffect, 2144, {340, 3, 38, 13}, kButton, {.normal = 397, .pressed = 398}},
    {kEffect, 2, {382, 1, 14, 16}, kButton, {.normal = 399, .pressed = 400}},

    // Page set-up: the position buttons as a 3 x 3 block inside their group box.
    {kPage, 2091, {0, 0, 24, 20}, kButton, {.normal = 268, .pressed = 269}},
    {kPage, 2092, {26, 0, 24, 20}, kButton, {.normal = 264, .pressed = 265}},
    {kPage, 2093, {52, 0, 24, 20}, kButton, {.normal = 266, .pressed = 267}},
    {kPage, 2094, {0, 22, 24, 20}, kButton, {.normal = 270, .pressed = 271}},
    {kPage, 2095, {26, 22, 24, 20}, kButton, {.normal = 261, .pressed = 263}},
    {kPage, 2096, {52, 22, 24, 20}, kButton, {.normal = 272, .pressed = 273}},
    {kPage, 2097, {0, 44, 24, 20}, kButton, {.normal = 276, .pressed = 277}},
    {kPage, 2098, {26, 44, 24, 20}, kButton, {.normal = 274, .pressed = 275}},
    {kPage, 2099, {52, 44, 24, 20}, kButton, {.normal = 278, .pressed = 279}},
};

}  // namespace

// A span over the constexpr array itself: nothing is copied, and it stays valid for the whole run
// because kBitmaps has static storage.
std::span<const Bitmap> bitmaps() {
    return kBitmaps;
}

// Scans the rows from the top and returns the first with the id, as a pointer into kBitmaps that
// never dangles, or nullptr when none has it. A miss costs a pass over every row, and 0 always
// misses because no row uses it.
const Bitmap* findBitmap(int id) {
    const auto* it = std::find_if(std::begin(kBitmaps), std::end(kBitmaps),
                                  [id](const Bitmap& b) { return b.id == id; });
    return it == std::end(kBitmaps) ? nullptr : it;
}

// Like bitmaps, a span over the static table in row order. Each window's rows come together, and
// where a window has a picture row, it comes first.
std::span<const Control> controls() {
    return kControls;
}

// The first Background or Splash row for the window: 429 for the main window, 131 for the control
// panel, 280 for the mini panel, 373 for the effect panel and 306 for the splash. Page set-up has
// no such row and gets nullopt.
std::optional<int> backgroundOf(Window window) {
    for (const Bitmap& b : kBitmaps) {
        // Splash is accepted too, because the splash window's one bitmap has its own kind rather
        // than Background.
        if (b.window == window && (b.kind == Kind::Background || b.kind == Kind::Splash)) {
            // Returning at the first hit means the second main background, 430, is never the
            // answer here.
            return b.id;
        }
    }
    return std::nullopt;
}

// Display names, one per enumerator; the switch has no default, so a value outside it falls
// through to the line below.
std::string_view windowName(Window window) {
    switch (window) {
        case Window::Main:
            return "Main window";
        case Window::ControlPanel:
            return "Control panel";
        case Window::MiniPanel:
            return "Mini control panel";
        case Window::EffectPanel:
            return "Image-effect panel";
        case Window::PageSetup:
            return "Page set-up positions";
        case Window::Splash:
            return "Splash";
    }
    // Reached only by a value outside the six named windows, such as one cast from an int, which
    // gets an empty name.
    return {};
}

// The non-zero face ids of a control in a fixed order: normal, pressed, disabled, armed, lit,
// heldNormal, heldPressed. The panel's capture button 2052 gives {216, 217, 218, 333, 334}, I-sav
// 2037 gives {159, 193, 358, 324}, and a slider, whose faces are {}, gives an empty vector.
std::vector<int> faceIds(const Faces& faces) {
    std::vector<int> ids;
    // The order is fixed here, not by the row: Grayscale's {.normal = 379, .pressed = 377, .lit =
    // 381} comes out as {379, 377, 381}.
    for (int id : {faces.normal, faces.pressed, faces.disabled, faces.armed, faces.lit,
                   faces.heldNormal, faces.heldPressed}) {
        // 0 marks an absent face, which is why no bitmap row uses id 0; a repeated id is kept, not
        // merged.
        if (id != 0) ids.push_back(id);
    }
    return ids;
}

}  // namespace skin
