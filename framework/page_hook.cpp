// Calling the shell's own page in its top frame.
#include "page_hook.hpp"

#include "asset_serving.hpp"  // SHELL_ORIGIN

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <utility>

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string own = std::string(SHELL_ORIGIN) + "/";
  return uri && g_str_has_prefix(uri, own.c_str());
}

namespace {

// The engine runs such a call as a user gesture: inside it, and for a while in what it sets going,
// the page counts as activated by a person. That lends nobody's action to the page: the opener and
// the navigation policy decide on the window's own record of real input (RealInput), so no hook
// called this way lets a page start a program. The drop hook needs the gesture to open its file
// input, so hooks stay called this way.
void call(WebKitWebView* view, std::string_view hook, const nlohmann::json& detail, GAsyncReadyCallback done,
          gpointer data) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "detail", "s", detail.dump().c_str());
  std::string body = "const hook = window." + std::string(hook) + "; if (typeof hook === 'function') return await hook(detail);";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, done, data);
}

// Whichever comes first, the page's answer or the time limit, runs answered; the other finds it gone.
struct Waiter {
  std::function<void()> answered;
  guint timer = 0;

  void settle() {
    if (timer) g_source_remove(std::exchange(timer, 0));
    if (auto run = std::exchange(answered, nullptr)) run();
  }
};

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::shared_ptr<Waiter>* waiter = static_cast<std::shared_ptr<Waiter>*>(data);
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  (*waiter)->settle();
  delete waiter;
}

}  // namespace

void call_page_hook(WebKitWebView* view, std::string_view hook, const nlohmann::json& detail) {
  if (shows_own_page(view)) call(view, hook, detail, nullptr, nullptr);
}

void call_page_hook_and_wait(WebKitWebView* view, std::string_view hook, const nlohmann::json& detail,
                             unsigned timeout_ms, std::function<void()> answered) {
  auto waiter = std::make_shared<Waiter>(Waiter{std::move(answered)});
  if (!shows_own_page(view)) return waiter->settle();
  waiter->timer = g_timeout_add_once(timeout_ms, [](gpointer data) {
    auto* late = static_cast<Waiter*>(data);
    late->timer = 0;
    late->settle();
  }, waiter.get());
  call(view, hook, detail, on_answer, new std::shared_ptr<Waiter>(waiter));
}
