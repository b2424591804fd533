// One page command on its way from the page to its handler, with the channel for its one answer.
#pragma once

#include "permission_grants.hpp"
#include "utf8.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Answers a page's pending call exactly once, from any thread: a JSON value on success, one error
// text otherwise. The framework's sender hands the answer to the main thread.
class CommandReply {
 public:
  // Starts a reply that is raw text (no JSON text starts with it); the page bridge knows it too.
  static constexpr char RAW_TEXT_MARK = '\x1e';

  using Sender = std::function<void(bool ok, std::string json)>;

  CommandReply() = default;
  explicit CommandReply(Sender sender) : sender_(std::move(sender)) {}
  CommandReply(CommandReply&&) noexcept = default;
  CommandReply& operator=(CommandReply&&) noexcept = default;
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;

  // Success: json_value is the serialised JSON value the page's promise fulfils with.
  void resolve(std::string json_value) { send(true, std::move(json_value)); }
  // Success with a text the page takes as it is, not parsed as JSON: for large texts, which the page
  // would otherwise parse once more only to copy them.
  void resolve_text(std::string text) {
    text.insert(text.begin(), RAW_TEXT_MARK);
    send(true, std::move(text));
  }
  // Failure: the page's promise rejects with this text (sent as a JSON string). A text may quote
  // outside bytes (a server's redirect, an exception's message); what is not UTF-8 is replaced.
  void reject(const std::string& message) { send(false, nlohmann::json(utf8_lossy(message)).dump()); }

  bool answered() const { return !sender_; }

 private:
  void send(bool ok, std::string json) {
    if (!sender_) return;  // already answered
    auto sender = std::exchange(sender_, nullptr);
    sender(ok, std::move(json));
  }

  Sender sender_;
};

// The arguments as the page sent them: a JSON value, or raw bytes.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandRequest {
  std::string name;
  CommandPayload args;
  PageOrigin origin;
  std::string window_label;
  CommandReply reply;
  std::vector<CommandGrant> grants;  // the grants that let the call through
  // The page's own word that a person's click or key press came just before the call. A script the
  // shell runs in the page, and a timer it sets, get it as well: never enough on its own.
  bool user_activation = false;
  // Uses up a person's real click or key press in the sending window of the last moment, as the
  // window's own input shows it (RealInput): true at most once per press; empty means nobody acted.
  std::function<bool()> take_person_action;
};
