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
  const settle = (event, ok) => {
    const call = pending.get(event.lastEventId);
    if (!call) return;
    pending.delete(event.lastEventId);
    if (!ok) return call.reject(event.data);
    if (event.data.startsWith('\x1e')) return call.resolve(event.data.slice(1));
    let value;
    try { value = JSON.parse(event.data); } catch { return call.reject('Malformed reply'); }
    call.resolve(value);
  };
  window.addEventListener('quilvo:resolve', (event) => settle(event, true));
  window.addEventListener('quilvo:reject', (event) => settle(event, false));
  const invoke = (cmd, args) => {
    if (typeof cmd !== 'string') throw new TypeError('invoke: the command name must be a text');
    const id = String(nextId++);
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
  // Whether a person acted just before the call, as far as the page knows: the engine's transient
  // activation (a page's own dispatched events and element clicks give none), read in this world
  // where no page script can change what it reports. A script the shell runs in the page gets it
  // too, so the shell decides on its own record of real input; this only refuses more. As one click
  // opens one pop-up, one action lets one command that starts a program through; a further one
  // waits for the next key or pointer press in this frame.
  const STARTS_A_PROGRAM = /^opener\./;
  let spent = false;
  for (const type of ['keydown', 'pointerdown']) {
    window.addEventListener(type, (event) => { if (event.isTrusted) spent = false; }, true);
  }
  const personActed = (cmd) => {
    const acted = !!(navigator.userActivation && navigator.userActivation.isActive) && !spent;
    if (acted && STARTS_A_PROGRAM.test(cmd)) spent = true;
    return acted;
  };
  window.addEventListener('quilvo:invoke', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch { return; }
    if (!call || typeof call !== 'object') return;
    const id = String(call.id);
    const answer = (type, data) => window.dispatchEvent(new MessageEvent(type, { data, lastEventId: id }));
    const cmd = String(call.cmd);
    handler.postMessage({ key: String(call.key), cmd, args: call.args === undefined ? null : call.args,
                          origin: location.origin, top, activation: personActed(cmd) })
      .then((value) => answer(typeof value === 'string' ? 'quilvo:resolve' : 'quilvo:reject',
                              typeof value === 'string' ? value : 'Malformed reply'),
            (error) => answer('quilvo:reject', typeof error === 'string' ? error : String(error && error.message || error)));
  });
})();
)js";

}  // namespace

// Builds the page bridge for one start. Its invoke sends each call as the JSON text of a
// 'quilvo:invoke' CustomEvent, holding the key, command, arguments ({} when undefined) and a
// counter id as text. It keeps the promise in a map until a 'quilvo:resolve' or 'quilvo:reject'
// MessageEvent arrives whose lastEventId is that id. A resolved reply that starts with the
// raw-text mark is passed on without the mark; any other is parsed as JSON, and a parse failure
// rejects with 'Malformed reply'. Replies with an unknown or already settled id are ignored.
std::string page_bridge_script(std::string_view channel_key) {
  std::string script(PAGE_BRIDGE);
  // PAGE_BRIDGE holds exactly one "@KEY@", so find cannot miss here, and 5 is the marker's length;
  // a 20-character key turns the 5-character marker into a 20-character string literal.
  script.replace(script.find("@KEY@"), 5, channel_key);
  return script;
}

// Returns a view of the static script, valid for the whole run. The script reads transient
// activation and clears its one-use spent flag on each trusted keydown or pointerdown. It marks
// the flag spent after letting one 'opener.' command through, and turns any non-string reply into
// a 'Malformed reply' rejection.
std::string_view isolated_bridge_script() { return ISOLATED_BRIDGE; }
