/*
 * Checks the command words built by camera_commands and the starting state of ShellState. The
 * toggle and rotation builders take a status word and pick their command from one state bit, so
 * each case feeds them a signature with or without that bit. The slot builders refuse numbers
 * outside each memory's range, and SetResolution maps frame size classes to words.
 * requestDisplayMode stops the stream only when the mode really changes, and it leaves displayMode
 * for the stream thread to apply.
 */
#include <gtest/gtest.h>

#include "devlink/camera_commands.h"
#include "devlink/shell_state.h"

using namespace devlink;
namespace st = devlink::cmd::status;

TEST(CommandWords, StatusDependentCommandsFollowTheCameraState) {
    struct Case {
        const char* what;
        std::uint32_t sent;
        std::uint32_t expected;
    };
    // Each case starts from the matching signature, so a builder sees a word shaped like a real
    // status reply, and the state bits are ORed on top of it.
    const std::uint32_t a = st::kSignatureA, b = st::kSignatureB;
    const Case cases[] = {
        {"Ext. while external input", cmd::ExtToggle(a | st::kExternalInputA), 0x040005},
        {"Ext. while internal", cmd::ExtToggle(a), 0x04000A},
        {"Aper on", cmd::AperToggle(a | st::kApertureA), 0x090005},
        {"Aper off", cmd::AperToggle(a), 0x09000A},
        {"Hz set", cmd::HzToggle(a | st::kHzA), 0x0A0005},
        {"Hz clear", cmd::HzToggle(a), 0x0A000A},
        {"Fz. while frozen releases", cmd::FreezeToggle(b | st::kFrozenB), 0x12000A},
        {"Fz. while live freezes", cmd::FreezeToggle(b), 0x120005},
        {"Rot. at step 0", cmd::RotateStep(b), 0x110008},
        {"Rot. at step 1", cmd::RotateStep(b | 0x1000), 0x11000A},
        {"Rot. at step 2", cmd::RotateStep(b | 0x2000), 0x11000D},
        {"Rot. at step 3", cmd::RotateStep(b | 0x3000), 0x110005},
        // Only the state bit counts, not its neighbours.
        {"Ext. ignores other bits", cmd::ExtToggle(a | 0xFFBF), 0x04000A},
        {"Fz. ignores rotation", cmd::FreezeToggle(b | 0x3000), 0x120005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.sent, c.expected);
    }
}

TEST(CommandWords, SlotsExistOnlyForTheCamerasMemories) {
    EXPECT_EQ(cmd::ImageSave(1), 0x130001u);
    EXPECT_EQ(cmd::ImageRecall(8), 0x140008u);
    EXPECT_EQ(cmd::Divide2(3), 0x150003u);
    EXPECT_EQ(cmd::PresetSave(4), 0x170004u);
    EXPECT_EQ(cmd::PresetExecute(1), 0x180001u);
    // Slots 0 and 9 are refused on both sides of the accepted numbers, and so is a negative slot.
    for (int bad : {0, 9, -1}) {
        EXPECT_FALSE(cmd::ImageSave(bad));
        EXPECT_FALSE(cmd::Divide2(bad));
    }
    // The preset memories are fewer: slot 5 is already out of range for saving, and slot 0 for
    // executing.
    EXPECT_FALSE(cmd::PresetSave(5));
    EXPECT_FALSE(cmd::PresetExecute(0));
}

TEST(CommandWords, ResolutionByFrameSizeClassAndDigitalZoomThreshold) {
    EXPECT_EQ(cmd::SetResolution(ModeFull & 0x0F), 0x310000u);
    EXPECT_EQ(cmd::SetResolution(ModeScreen & 0x0F), 0x310000u);
    EXPECT_EQ(cmd::SetResolution(ModeHalf), 0x310001u);
    EXPECT_EQ(cmd::SetResolution(ModeQuarter), 0x310002u);
    EXPECT_FALSE(cmd::SetResolution(3));
    // The two zoom replies are one apart, so the digital-zoom threshold lies exactly between them.
    EXPECT_FALSE(cmd::isDigitalZoom(0x69000745));
    EXPECT_TRUE(cmd::isDigitalZoom(0x69000746));
}

TEST(CommandWords, StatusSignaturesNeedBit23) {
    // 0x61800000 and 0x61000000 differ only by 0x00800000, which is bit 23, so the signature
    // without that bit is refused.
    EXPECT_TRUE(st::isStatusA(0x61800000));
    EXPECT_FALSE(st::isStatusA(0x61000000));
    EXPECT_FALSE(st::isStatusA(0x62800000));  // status B is not status A
    EXPECT_TRUE(st::isStatusB(0x6280FFFF));
    EXPECT_FALSE(st::isStatusB(0x00004000));
}

TEST(ShellState, StartsWithTheDocumentedValues) {
    ShellState s;
    EXPECT_EQ(s.displayMode.load(), ModeHalf);
    EXPECT_EQ(s.requestedDisplayMode.load(), ModeHalf);
    EXPECT_FALSE(s.streamingActive.load());
    EXPECT_FALSE(s.captureHeld.load());
    EXPECT_FALSE(s.closing.load());
    EXPECT_FALSE(s.modeChangePending.load());
}

TEST(ShellState, FullSizeTestHoldsForFullAndScreenOnly) {
    EXPECT_TRUE(isFullSizeMode(ModeFull));
    EXPECT_TRUE(isFullSizeMode(ModeScreen));
    EXPECT_FALSE(isFullSizeMode(ModeHalf));
    EXPECT_FALSE(isFullSizeMode(ModeQuarter));
}

TEST(ShellState, ModeRequestStopsTheStreamOnlyForAnotherMode) {
    ShellState s;
    s.streamingActive = true;
    // Asking for the mode already shown returns false and touches neither the stream flag nor the
    // pending flag.
    EXPECT_FALSE(s.requestDisplayMode(ModeHalf));
    EXPECT_TRUE(s.streamingActive.load());
    EXPECT_FALSE(s.modeChangePending.load());

    EXPECT_TRUE(s.requestDisplayMode(ModeQuarter));
    EXPECT_EQ(s.requestedDisplayMode.load(), ModeQuarter);
    EXPECT_FALSE(s.streamingActive.load());
    EXPECT_TRUE(s.modeChangePending.load());
    EXPECT_EQ(s.displayMode.load(), ModeHalf);  // the stream thread applies it
}
