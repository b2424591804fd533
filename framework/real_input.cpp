// The window's record of real input.
#include "real_input.hpp"

#include <algorithm>
#include <array>

namespace {

struct KeyRange {
  unsigned first, last;  // keysyms, inclusive
};

// Keys a keymap may not flag as modifiers but which only change them or are Escape.
constexpr std::array<KeyRange, 4> NOT_AN_ACTION = {{
    {0xff1b, 0xff1b},  // Escape
    {0xff7e, 0xff7f},  // Mode_switch, Num_Lock
    {0xffe1, 0xffee},  // Shift, Control, Caps_Lock, Shift_Lock, Meta, Alt, Super, Hyper (left and right)
    {0xfe01, 0xfe13},  // ISO_Lock .. ISO_Level5_Lock: level and group shifts, latches and locks
}};

}  // namespace

bool key_counts_as_action(unsigned keyval, bool modifier) {
  if (modifier) return false;
  return std::none_of(NOT_AN_ACTION.begin(), NOT_AN_ACTION.end(),
                      [keyval](KeyRange range) { return keyval >= range.first && keyval <= range.last; });
}

void RealInput::key_pressed(unsigned keyval, unsigned keycode, bool modifier, std::uint32_t event_time,
                            Clock::time_point at) {
  // The web view passes a key the page did not take on to the window again, as the same event.
  const std::pair seen{keycode, event_time};
  if (std::exchange(last_key_, seen) == seen) return;
  // A held key repeats its press without a release in between.
  if (std::find(held_.begin(), held_.end(), keycode) != held_.end()) return;
  held_.push_back(keycode);
  if (!key_counts_as_action(keyval, modifier)) return;
  untaken_ = at;
  button_down_ = false;
}

void RealInput::key_released(unsigned keycode) { std::erase(held_, keycode); }

void RealInput::focus_lost(Clock::time_point at) {
  held_.clear();
  pointer_released(at);
}

void RealInput::pointer_pressed(Clock::time_point at) {
  untaken_ = at;
  button_down_ = true;
}

// A click lasts as long as its button is held: a command the page sends on the release (a link's
// click, a button's mouseup) comes after a press of any length.
void RealInput::pointer_released(Clock::time_point at) {
  if (std::exchange(button_down_, false) && untaken_) untaken_ = at;
}

bool RealInput::take(Clock::time_point now) {
  const bool fresh = untaken_ && (button_down_ || now - *untaken_ <= FRESH_FOR);
  untaken_.reset();
  button_down_ = false;
  return fresh;
}
