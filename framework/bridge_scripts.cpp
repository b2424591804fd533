// The two bridge scripts of the page-to-host channel.
#include "bridge_scripts.hpp"

namespace {

// Page world, top frame, before the page's own scripts. "@KEY@" becomes the channel key (Z85 has
// no quote or backslash, so it sits safely inside a string literal).
constexpr std::string_view PAGE_BRIDGE = R"js((() => {
  'use strict';
  const KEY = '@KEY@';
  const pending = new Map();
  let nextId = 1;
  window.addEventListener('quilvo:answer', (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch { return; }
    const call = answer && pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.error);
  });
  const invoke = (cmd, args) => {
    if (typeof cmd !== 'string') throw new TypeError('invoke: the command name must be a text');
    const id = nextId++;
    const detail = JSON.stringify({ key: KEY, cmd, args: args === undefined ? {} : args, id });
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent('quilvo:invoke', { detail }));
    });
  };
  Object.defineProperty(window, 'quilvo', { value: Object.freeze({ invoke }) });
})();
)js";

// Isolated world, every frame. Only here does the host's handler exist, and only here are origin
// and frame position read, where no page script can change what they report.
constexpr std::string_view ISOLATED_BRIDGE = R"js((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quilvoChannel;
  if (!handler) return;
  const top = window === window.top;
  window.addEventListener('quilvo:invoke', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch { return; }
    if (!call || typeof call !== 'object') return;
    const id = call.id;
    const answer = (reply) => window.dispatchEvent(
      new CustomEvent('quilvo:answer', { detail: JSON.stringify(Object.assign({ id }, reply)) }));
    handler.postMessage({ key: String(call.key), cmd: String(call.cmd), args: call.args === undefined ? null : call.args,
                          origin: location.origin, top })
      .then((value) => {
        try { answer({ ok: true, value: JSON.parse(value) }); } catch { answer({ ok: false, error: 'Malformed reply' }); }
      },
            (error) => answer({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));
  });
})();
)js";

}  // namespace

std::string page_bridge_script(std::string_view channel_key) {
  std::string script(PAGE_BRIDGE);
  script.replace(script.find("@KEY@"), 5, channel_key);
  return script;
}

std::string_view isolated_bridge_script() { return ISOLATED_BRIDGE; }
