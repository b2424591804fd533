// The last real key or pointer press in a window, as the window's own input shows it, and the rule
// that lets such a press start one program on the desktop. No script can make input of this kind:
// the engine's own word on a user gesture is lent to every script the shell runs in the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class RealInput {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a press stays a reason to start a program once it is over (a key's from its press, a
  // click's from its release): the time from a click to the page's command reaching the shell, with
  // room for a busy machine.
  static constexpr Clock::duration FRESH_FOR = std::chrono::milliseconds(1000);

  // A key went down. keycode names the physical key (to tell its auto-repeats from a new press);
  // modifier: the keymap says the key only changes modifiers; event_time: the display server's
  // stamp, the same on a press that the web view passes on again when the page left it alone.
  void key_pressed(unsigned keyval, unsigned keycode, bool modifier, std::uint32_t event_time, Clock::time_point at);
  void key_released(unsigned keycode);
  // The window got the keyboard while these keys were down: each was pressed for somewhere else (a
  // file chooser confirmed with Enter), so its repeats here are no press until it has been let go.
  void focus_gained(std::vector<unsigned> keycodes_down) { held_ = std::move(keycodes_down); }
  // The window lost the keyboard: the keys and the button held now are let go where it cannot see.
  void focus_lost(Clock::time_point at);
  void pointer_pressed(Clock::time_point at);
  void pointer_released(Clock::time_point at);

  // Uses up the latest press when it is held or was over within FRESH_FOR before now: one press,
  // one program.
  bool take(Clock::time_point now);

 private:
  std::optional<Clock::time_point> untaken_;  // the latest press not used up, or the release of its button
  bool button_down_ = false;  // the latest press is a click whose button is still held
  std::vector<unsigned> held_;  // keycodes down; a press of one of them is an auto-repeat
  std::optional<std::pair<unsigned, std::uint32_t>> last_key_;  // keycode and stamp of the last press
};

// Whether a press of the key is a person's action that may start a program: Escape (which only
// closes things) and keys that only change modifiers are not.
bool key_counts_as_action(unsigned keyval, bool modifier);
