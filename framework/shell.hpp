// The shell: a GTK application that owns the application context, the facilities, the page-to-host
// channel, the content scheme and the windows; the builder that puts it together; the application
// handle that setup steps and handlers receive.
#pragma once

#include "app_context.hpp"
#include "command_request.hpp"
#include "facility.hpp"
#include "result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

struct ShellState;
class CommandRouter;
class WebWindow;

// A copyable view of the running shell, for the setup step and the handlers.
class AppHandle {
 public:
  explicit AppHandle(ShellState* state) : state_(state) {}

  const AppContext& context() const;
  const PackageMetadata& package_info() const;
  // The registered system opener; its absence is an internal fault.
  UrlOpener& url_opener() const;
  WebWindow* window(std::string_view label) const;

  // For the framework's own parts.
  GtkApplication* gtk_application() const;
  WebKitWebContext* web_context() const;
  WebKitNetworkSession* network_session() const;
  const CommandRouter& router() const;
  std::string_view channel_key() const;
  std::vector<std::string_view> facility_page_scripts() const;
  // The application's top-frame scripts for the shell's own pages, as they are now.
  std::vector<std::string> own_page_scripts() const;
  // Tells the application's listeners that a page has loaded anew in window.
  void page_loaded(WebWindow& window) const;
  void add_window(std::unique_ptr<WebWindow> window) const;

 private:
  ShellState* state_;
};

// The application's handler of its own page commands: true when it took the request.
using CommandHandler = std::function<bool(CommandRequest& request)>;
using SetupStep = std::function<Result<>(AppHandle app)>;
// Runs once this process holds its data folder (given), before the setup step: what keeps files there
// opens now, as only one running copy uses the folder.
using DataFolderStep = std::function<Result<>(const std::string& data_folder)>;
// Answers a request of the content scheme below a path the application serves itself.
using ContentPathHandler = std::function<void(WebKitURISchemeRequest* request)>;
// A top-frame script for the shell's own pages only, asked for as each window is built; empty: none.
using OwnPageScript = std::function<std::string()>;
// Told on the main thread when a page has loaded anew in a window's view (its load committed).
using PageLoadListener = std::function<void(WebWindow& window)>;

class Shell {
 public:
  Shell(Shell&&) noexcept;
  Shell& operator=(Shell&&) noexcept;
  ~Shell();

  // Runs the event loop on the main thread; returns its exit code. A second start of the same
  // application only brings the running window to the front and returns.
  int run();
  AppHandle handle() const;

 private:
  friend class ShellBuilder;
  explicit Shell(std::unique_ptr<ShellState> state);
  std::unique_ptr<ShellState> state_;
};

class ShellBuilder {
 public:
  ShellBuilder();  // the framework's defaults, among them a fresh channel key
  ShellBuilder(ShellBuilder&&) noexcept;
  ~ShellBuilder();

  ShellBuilder& facility(std::unique_ptr<Facility> facility);
  // Several handlers are asked in the order they were added, until one takes the request.
  ShellBuilder& command_handler(CommandHandler handler);
  ShellBuilder& setup(SetupStep step);
  ShellBuilder& on_data_folder(DataFolderStep step);
  // path: below the shell's origin, such as "/files/"; asked before the asset table.
  ShellBuilder& content_path(std::string path, ContentPathHandler handler);
  ShellBuilder& own_page_script(OwnPageScript script);
  ShellBuilder& on_page_load(PageLoadListener listener);

  // Opens the display, creates the application, the web context with the content scheme and the
  // persistent network session, and initialises every facility. The error text is its debug form.
  Result<Shell> build(AppContext context);

 private:
  std::unique_ptr<ShellState> state_;
};
