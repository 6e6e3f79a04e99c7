#pragma once

// The viewer's skin as data: every bitmap the windows paint, by resource id, and the
// places of the controls those bitmaps are painted on.
//
// The windows blit a button's bitmap from its origin with the button's own width and
// height, so a face must be exactly the size of its control; the layout below is what
// keeps the two in step (and what the backgrounds draw their button seats from). Plain
// data without Qt, so the generator, the tests and the viewer can all read it.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace skin {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window a bitmap belongs to (the page set-up's position buttons live in the print
// dialog, the splash in its own window).
enum class Window { Main, ControlPanel, MiniPanel, EffectPanel, PageSetup, Splash };

enum class Kind {
    Button,       // a face with a text label, optionally with a pictogram above or beside it
    GlyphButton,  // a face that shows only a symbol (title-strip buttons, page positions)
    Background,   // a window background: title strip, headings, seats for its controls
    StatusStrip,  // a control panel indicator or message strip
    TitleStrip,   // laid over a background's title strip
    Splash,
    Icon,  // the program icon: a pictogram on a transparent ground, the one bitmap with alpha
};

// N, P, D, F and lit; statics use Normal for their resting (grey) state and Lit for
// their active (dark) one, backgrounds and the splash None.
enum class Look { None, Normal, Pressed, Disabled, Armed, Lit };

// Vector pictograms. On a glyph button the symbol is the whole face; on a text button it
// sits above the label on tall faces and beside it on low ones.
enum class Symbol {
    None,
    Minimise,
    Close,
    Collapse,  // to the smaller panel
    Expand,    // to the larger panel
    CornerA,   // the about box's corner button
    PageTopLeft,
    PageTop,
    PageTopRight,
    PageLeft,
    PageCentre,
    PageRight,
    PageBottomLeft,
    PageBottom,
    PageBottomRight,
    ZoomIn,
    ZoomOut,
    IrisClose,
    IrisOpen,
    AutoFocus,
    WhiteBalance,
    Sharpen,
    Freeze,
    Frequency,
    Input,
    Rotate,
    Live,
    MemoryStore,
    MemoryRecall,
    Divide2,
    Shift,
    Divide9,
    PresetRun,
    PresetStore,
    Shutter,
    Resume,
    Disk,
    Printer,
    Effects,
    Blue,  // colour chips for the colour balance keys
    Red,
    Led,  // the effect buttons' selection lamp
};

// Group headings are followed by a rule to the end of their rect; a Label starts at its
// rect's left edge, a FieldLabel ends at its right edge, next to the field it names.
enum class HeadingStyle { Group, Label, FieldLabel };

// Text a background paints.
struct Heading {
    Rect place;
    std::string_view text;
    HeadingStyle style = HeadingStyle::Group;
};

struct Bitmap {
    int id = 0;
    int width = 0;
    int height = 0;
    Window window = Window::Main;
    Kind kind = Kind::Button;
    Look look = Look::None;
    std::string_view label;   // the face's text; a background's or strip's title
    std::string_view detail;  // a smaller second line: frame size, key, prompt, subtitle
    Symbol symbol = Symbol::None;
    std::span<const Heading> headings;  // backgrounds only
};

enum class ControlKind {
    Picture,  // bitmap static: background or strip
    Button,   // owner-drawn, painted with its faces
    CheckBox,
    Slider,
    Field,  // a read-only number box
};

// Bitmap ids a control shows; 0 where it has no such look. A bitmap static has only
// `normal`. The capture buttons have a second pair for the held picture.
struct Faces {
    int normal = 0;
    int pressed = 0;
    int disabled = 0;
    int armed = 0;
    int lit = 0;
    int heldNormal = 0;
    int heldPressed = 0;
};

// A control at its place in its window's client area. Statics that take turns at one
// place are listed in a row, the one shown at start first.
struct Control {
    Window window = Window::Main;
    int id = 0;
    Rect place;
    ControlKind kind = ControlKind::Button;
    Faces faces;
};

// Every bitmap of the skin, each id once.
std::span<const Bitmap> bitmaps();
const Bitmap* findBitmap(int id);

// Every control that shows a skin bitmap or sits on a skinned background.
std::span<const Control> controls();

// The background bitmap of a window, if it has one.
std::optional<int> backgroundOf(Window window);

std::string_view windowName(Window window);

// The ids a control shows, nonzero ones only, in Faces order.
std::vector<int> faceIds(const Faces& faces);

}  // namespace skin
