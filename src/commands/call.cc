/*
 * Every way of answering ends in State::give, where one atomic flag lets a single answer through
 * to the sink. The reply helpers turn results into such answers, and read_call_args fills a call
 * from its body before it runs. A Reply without state, default-made or moved from, drops answers
 * silently.
 */
#include "commands/call.h"

namespace quirel {

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Reply::State::~State() {
  if (!done.load()) give(Answer{false, nullptr, "The command gave no answer.", {}});
}

void Reply::State::give(Answer answer) {
  bool expected = false;
  // The flag is set before the sink runs, so answered() can be true while the sink is still
  // working.
  if (!done.compare_exchange_strong(expected, true)) return;
  if (sink) sink(std::move(answer));
}

void Reply::ok(OrderedJson value) {
  if (state_) state_->give(Answer{true, std::move(value), {}, {}});
}

void Reply::ok_json(std::string json) {
  if (state_) state_->give(Answer{true, nullptr, {}, std::move(json)});
}

// Moves the ready-made text out, so call it once per answer.
std::string answer_text(Answer& answer) {
  return answer.json ? std::move(*answer.json) : answer_json(answer.value);
}

void Reply::fail(const Error& error) { fail_text(error_text(error)); }

void Reply::fail_text(std::string text) {
  if (state_) state_->give(Answer{false, nullptr, std::move(text), {}});
}

void Reply::give(Answer answer) {
  if (state_) state_->give(std::move(answer));
}

bool Reply::answered() const { return state_ && state_->done.load(); }

void reply_unit(Reply& reply, const Status& result) {
  if (result) {
    reply.ok(nullptr);
  } else {
    reply.fail(result.error());
  }
}

void reply_text(Reply& reply, const std::optional<std::string>& text) {
  if (text) {
    reply.ok(*text);
  } else {
    reply.ok(nullptr);
  }
}

void read_call_args(Call& call, std::string_view body) {
  LimitedJson parsed = parse_json_limited(body);
  if (parsed.value.is_object()) call.args = std::move(parsed.value);
  if (parsed.too_deep && !parsed.too_deep->empty() && !parsed.too_deep->front().empty()) {
    call.too_deep = parsed.too_deep->front();
  }
  // Only the outermost key is kept: a path of "book", "title" records "book".
  for (const auto& keys : parsed.lone_halves) {
    if (!keys.empty() && !keys.front().empty()) call.lone_halves.insert(keys.front());
  }
}

}  // namespace quirel
