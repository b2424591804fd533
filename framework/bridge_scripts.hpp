// The page side of the page-to-host channel.
//
// The page bridge runs in the page's own world of the top frame and offers window.quilvo.invoke; it
// carries the channel key. The isolated bridge runs in every frame, in a script world of its own
// that the page cannot reach: it stamps each call with its frame's origin, whether that frame is
// the top frame and whether a person's click or key press came just before it, and forwards it to
// the host's message handler, which exists only in that world.
// The two worlds share the DOM, so they talk through events on the window. A call goes as JSON
// text; its answer is a MessageEvent "quilvo:resolve" (data: the value's JSON text) or
// "quilvo:reject" (data: the error text) whose lastEventId is the call's id. A text crosses from one
// world to the other as it is, where an object would be copied: a reply can be tens of megabytes.
// A reply that starts with RAW_TEXT_MARK (no JSON text does) is a text the page takes as it is,
// without parsing it as JSON (CommandReply::resolve_text).
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view CHANNEL_WORLD = "quilvo-channel";
inline constexpr std::string_view CHANNEL_HANDLER = "quilvoChannel";

std::string page_bridge_script(std::string_view channel_key);
std::string_view isolated_bridge_script();
