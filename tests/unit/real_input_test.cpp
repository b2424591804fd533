// RealInput: which presses count as a person's action, how long one lasts, and that each is used
// up by the one program it starts. Driven with a clock of the test's own.
#include "real_input.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(RealInput, EscapeAndKeysThatOnlyChangeModifiersAreNoAction) {
  struct Case {
    const char* name;
    unsigned keyval;
    bool counts;
  };
  const Case cases[] = {
      {"Return", GDK_KEY_Return, true},
      {"a letter", GDK_KEY_a, true},
      {"space", GDK_KEY_space, true},
      {"F8", GDK_KEY_F8, true},
      {"Tab", GDK_KEY_Tab, true},
      {"keypad Enter", GDK_KEY_KP_Enter, true},
      {"Escape", GDK_KEY_Escape, false},
      {"left Shift", GDK_KEY_Shift_L, false},
      {"right Shift", GDK_KEY_Shift_R, false},
      {"left Ctrl", GDK_KEY_Control_L, false},
      {"right Ctrl", GDK_KEY_Control_R, false},
      {"Caps Lock", GDK_KEY_Caps_Lock, false},
      {"left Alt", GDK_KEY_Alt_L, false},
      {"right Alt", GDK_KEY_Alt_R, false},
      {"Meta", GDK_KEY_Meta_L, false},
      {"left Super", GDK_KEY_Super_L, false},
      {"right Super", GDK_KEY_Super_R, false},
      {"Hyper", GDK_KEY_Hyper_R, false},
      {"AltGr", GDK_KEY_ISO_Level3_Shift, false},
      {"level 5 shift", GDK_KEY_ISO_Level5_Shift, false},
      {"next layout", GDK_KEY_ISO_Next_Group, false},
      {"Mode switch", GDK_KEY_Mode_switch, false},
      {"Num Lock", GDK_KEY_Num_Lock, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_counts_as_action(c.keyval, false), c.counts);
    EXPECT_FALSE(key_counts_as_action(c.keyval, true)) << "a key the keymap calls a modifier never counts";
  }
}

// What the window saw, at a time of the test's clock (ms), and what a command asking then is told.
struct Step {
  enum Kind { KEY, PASSED_ON, RELEASE, CLICK, LOST, TAKE } kind;
  int at;
  unsigned keyval = 0;
  bool expected = false;  // TAKE: whether it passes
};

// Each key symbol stands for a physical key of its own.
Step key(int at, unsigned keyval = GDK_KEY_Return) { return {Step::KEY, at, keyval}; }
// The web view passes the last press on to the window again (same event, same stamp).
Step passed_on(int at, unsigned keyval = GDK_KEY_Return) { return {Step::PASSED_ON, at, keyval}; }
Step release(int at, unsigned keyval = GDK_KEY_Return) { return {Step::RELEASE, at, keyval}; }
Step click(int at) { return {Step::CLICK, at}; }
Step lost(int at) { return {Step::LOST, at}; }
Step take(int at, bool expected) { return {Step::TAKE, at, 0, expected}; }

TEST(RealInput, APressLetsOneCommandThroughWithinASecond) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"nothing pressed", {take(0, false)}},
      {"a click, asked at once", {click(0), take(0, true)}},
      {"a click, asked a second later", {click(0), take(1000, true)}},
      {"a click, asked too late", {click(0), take(1001, false)}},
      {"one click, one program", {click(0), take(10, true), take(20, false)}},
      {"a late ask leaves the next click its program", {click(0), take(1500, false), click(1600), take(1700, true)}},
      {"a click after a program gives another", {click(0), take(10, true), click(20), take(30, true)}},
      {"the latest of two clicks counts once", {click(0), click(900), take(1800, true), take(1810, false)}},
      {"a key press", {key(0), release(50), take(500, true)}},
      {"Escape", {key(0, GDK_KEY_Escape), take(10, false)}},
      {"Escape does not renew an older click", {click(0), key(900, GDK_KEY_Escape), take(1200, false)}},
      {"Alt alone", {key(0, GDK_KEY_Alt_L), take(10, false)}},
      {"a key pressed while Ctrl is held", {key(0, GDK_KEY_Control_L), key(100, GDK_KEY_c), take(200, true)}},
      {"a held key's repeats do not renew it", {key(0), key(600), key(1100), take(1200, false)}},
      {"a held key's repeats give no second program", {key(0), take(10, true), key(600), take(610, false)}},
      {"the key released and pressed again", {key(0), release(100), key(1100), take(1200, true)}},
      {"a press passed on again while held", {key(0), take(10, true), passed_on(20), take(30, false)}},
      {"a press passed on again after its release", {key(0), take(10, true), release(20), passed_on(30), take(40, false)}},
      {"a key let go while the window had no keyboard", {key(0), lost(100), key(1500), take(1600, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealInput input;
    const RealInput::Clock::time_point start{};
    std::uint32_t stamp = 0;  // the display server's, for each new event
    for (const Step& step : c.steps) {
      const auto at = start + milliseconds(step.at);
      switch (step.kind) {
        case Step::KEY: input.key_pressed(step.keyval, step.keyval, false, ++stamp, at); break;
        case Step::PASSED_ON: input.key_pressed(step.keyval, step.keyval, false, stamp, at); break;
        case Step::RELEASE: input.key_released(step.keyval); break;
        case Step::CLICK: input.pointer_pressed(at); break;
        case Step::LOST: input.keys_lost(); break;
        case Step::TAKE: EXPECT_EQ(input.take(at), step.expected) << "asked at " << step.at << " ms"; break;
      }
    }
  }
}

}  // namespace
