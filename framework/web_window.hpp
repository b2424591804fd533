// A window of the shell: a GTK window whose whole content is one web view, built from a label and
// a page of the shell's own content, and registered with the shell under its label.
#pragma once

#include "gobject_ptr.hpp"
#include "navigation_request.hpp"
#include "real_input.hpp"
#include "result.hpp"
#include "shell.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// Decides whether the web view may follow a navigation (true: proceed).
using NavigationHandler = std::function<bool(const NavigationRequest& navigation)>;

class WebWindow {
 public:
  WebWindow(std::string label, GtkWindow* window, WebKitWebView* view, NavigationHandler navigation);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_.get(); }
  WebKitWebView* web_view() const { return view_.get(); }
  // The navigation handler's decision, or true when the window has none.
  bool allows_navigation(const NavigationRequest& navigation) const { return !navigation_ || navigation_(navigation); }
  // What a person last did in the window, from the window's own input (watched once it is built).
  RealInput& real_input() { return real_input_; }
  // Uses up a person's click or key press in the window of the last moment: true once per press.
  bool take_person_action() { return real_input_.take(RealInput::Clock::now()); }

 private:
  std::string label_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  NavigationHandler navigation_;
  RealInput real_input_;
};

class WindowBuilder {
 public:
  // page: a path of the shell's own content, such as "index.html".
  WindowBuilder(AppHandle app, std::string label, std::string page);

  WindowBuilder& title(std::string title);
  WindowBuilder& maximized(bool maximized);
  WindowBuilder& inner_size(LogicalSize size);
  WindowBuilder& min_inner_size(LogicalSize size);
  WindowBuilder& background_color(Rgba color);
  WindowBuilder& initialization_script(std::string script);  // main frame only
  WindowBuilder& on_navigation(NavigationHandler handler);

  // Checks the label, creates the window and its web view, registers the window with the shell
  // and starts loading the page.
  Result<WebWindow*> build();

 private:
  AppHandle app_;
  std::string label_;
  std::string page_;
  std::string title_;
  bool maximized_ = false;
  std::optional<LogicalSize> inner_size_;
  std::optional<LogicalSize> min_inner_size_;
  std::optional<Rgba> background_;
  std::vector<std::string> initialization_scripts_;
  NavigationHandler navigation_;
};

// Labels are non-empty and made of ASCII letters, digits, "-", "/", ":" and "_".
bool is_valid_window_label(std::string_view label);
