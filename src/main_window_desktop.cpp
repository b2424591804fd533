// The main window's file drops, file chooser, recovery, language and Escape from framed receipts.
#include "main_window_desktop.hpp"

#include "file_chooser.hpp"
#include "file_drop.hpp"
#include "frame_escape.hpp"
#include "web_process_recovery.hpp"

#include <webkit/webkit.h>

namespace {

// The collector's file input accepts ".pdf,image/*,.xml,application/pdf"; any file may be picked.
std::vector<FileChooserFilter> receipt_filters() {
  return {
      {"PDF, Bilder und XML", {"application/pdf", "image/*", "application/xml", "text/xml"}, {"pdf", "xml"}, {}},
      {"Alle Dateien", {}, {}, {"*"}},
  };
}

// Only what is sure: a batch being taken in may have stopped part way, but what was filed is kept.
constexpr const char* WEB_PROCESS_ENDED_AGAIN =
    "Die Anzeige von Quilvo Accounting wurde unerwartet beendet, auch nach einem erneuten Laden.\n"
    "Was schon abgelegt war, ist gespeichert. Bitte starte Quilvo Accounting neu.";

}  // namespace

void prepare_main_web_context(AppHandle app) {
  // Month fields read "Dezember 2026" and the PDF viewer speaks German, whatever the machine's locale.
  const char* const languages[] = {"de-DE", "de", nullptr};
  webkit_web_context_set_preferred_languages(app.web_context(), languages);
}

void attach_main_window_desktop(WebWindow& window) {
  attach_file_drop(window.gtk_window(), window.web_view());
  attach_file_chooser(window.gtk_window(), window.web_view(), receipt_filters());
  attach_web_process_recovery(window.gtk_window(), window.web_view(), WEB_PROCESS_ENDED_AGAIN);
  attach_frame_escape(window.gtk_window(), window.web_view());
}
