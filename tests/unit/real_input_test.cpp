// RealInput: which presses count as a person's action, how long one lasts (a click from its release),
// that a key held as the window gets the keyboard is none, and that each is used up by the one
// program it starts. Driven with a clock of the test's own.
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
  enum Kind { KEY, PASSED_ON, RELEASE, CLICK, BUTTON_DOWN, BUTTON_UP, LOST, FOCUS, TAKE } kind;
  int at;
  unsigned keyval = 0;
  bool expected = false;  // TAKE: whether it passes
  std::vector<unsigned> down = {};  // FOCUS: the keys down as the window gets the keyboard
};

// Each key symbol stands for a physical key of its own.
Step key(int at, unsigned keyval = GDK_KEY_Return) { return {Step::KEY, at, keyval}; }
// The web view passes the last press on to the window again (same event, same stamp).
Step passed_on(int at, unsigned keyval = GDK_KEY_Return) { return {Step::PASSED_ON, at, keyval}; }
Step release(int at, unsigned keyval = GDK_KEY_Return) { return {Step::RELEASE, at, keyval}; }
// A click: its button pressed and let go at once.
Step click(int at) { return {Step::CLICK, at}; }
Step button_down(int at) { return {Step::BUTTON_DOWN, at}; }
Step button_up(int at) { return {Step::BUTTON_UP, at}; }
Step lost(int at) { return {Step::LOST, at}; }
Step focus(int at, std::vector<unsigned> down = {}) { return {Step::FOCUS, at, 0, false, std::move(down)}; }
Step take(int at, bool expected) { return {Step::TAKE, at, 0, expected}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Plays each case's steps on a record of its own.
template <std::size_t N>
void play(const Case (&cases)[N]) {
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
        case Step::CLICK: input.pointer_pressed(at); input.pointer_released(at); break;
        case Step::BUTTON_DOWN: input.pointer_pressed(at); break;
        case Step::BUTTON_UP: input.pointer_released(at); break;
        case Step::LOST: input.focus_lost(at); break;
        case Step::FOCUS: input.focus_gained(step.down); break;
        case Step::TAKE: EXPECT_EQ(input.take(at), step.expected) << "asked at " << step.at << " ms"; break;
      }
    }
  }
}

TEST(RealInput, APressLetsOneCommandThroughWithinASecond) {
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
      {"a key let go while the window had no keyboard", {key(0), lost(100), focus(1400), key(1500), take(1600, true)}},
  };
  play(cases);
}

TEST(RealInput, AKeyDownAsTheWindowGetsTheKeyboardIsNoPressUntilItIsLetGo) {
  // Enter confirms a file in the chooser and is held on: its repeats reach the window once the
  // chooser has closed, the first of them with no press before it.
  const Case cases[] = {
      {"Enter held from the chooser repeats into the window", {lost(0), focus(700, {GDK_KEY_Return}), key(700), key(740), take(750, false)}},
      {"its repeats asked one by one", {lost(0), focus(700, {GDK_KEY_Return}), key(700), take(710, false), key(740), take(750, false)}},
      {"let go, then pressed again", {lost(0), focus(700, {GDK_KEY_Return}), key(700), release(900), key(1000), take(1010, true)}},
      {"another key pressed while Enter is still held", {lost(0), focus(700, {GDK_KEY_Return}), key(700), key(800, GDK_KEY_a), take(810, true)}},
      {"a key that was not down", {lost(0), focus(700, {GDK_KEY_Shift_L}), key(800), take(810, true)}},
      {"held keys are forgotten when the window loses the keyboard again",
       {focus(0, {GDK_KEY_Return}), lost(100), focus(200), key(300), take(310, true)}},
  };
  play(cases);
}

TEST(RealInput, AClickCountsWhileHeldAndUntilASecondAfterItsRelease) {
  const Case cases[] = {
      {"held 1.5 s, asked at the release", {button_down(0), button_up(1500), take(1500, true)}},
      {"held 1.5 s, asked a second after the release", {button_down(0), button_up(1500), take(2500, true)}},
      {"held 1.5 s, asked too late", {button_down(0), button_up(1500), take(2501, false)}},
      {"asked while the button is held", {button_down(0), take(3000, true)}},
      {"used up while held: the release gives no second program", {button_down(0), take(10, true), button_up(1500), take(1510, false)}},
      {"a key press while held is the latest press; the release does not renew it",
       {button_down(0), key(500), button_up(3000), take(3010, false)}},
      {"the window loses the keyboard while the button is held: the click ends there",
       {button_down(0), lost(200), take(1200, true)}},
      {"the same, asked too late", {button_down(0), lost(200), take(1201, false)}},
  };
  play(cases);
}

}  // namespace
