// One command call as the router receives it from the bridge, and the means to
// answer it exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "base/json_text.h"

namespace quirel {

// The answer of a call: a JSON value, or an error text.
struct Answer {
  bool ok = true;
  OrderedJson value;   // the success value
  std::string error;   // the error text when !ok
  // The success value already written as JSON text, for an answer too big to
  // build as a tree first; `value` is then null.
  std::optional<std::string> json;
};

// The success value as JSON text, as the bridge sends it.
std::string answer_text(Answer& answer);

// Answers a call once. Copies share one answer; the first answer wins and
// later ones are ignored, and a call dropped unanswered is answered with an
// error so that the page never waits for ever.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;
  Reply() = default;
  explicit Reply(Sink sink);

  void ok(OrderedJson value);
  // Answers with a value already written as JSON text.
  void ok_json(std::string json);
  void fail(const Error& error);
  void fail_text(std::string text);
  // Hands on an answer made for another reply.
  void give(Answer answer);
  bool answered() const;

 private:
  struct State {
    Sink sink;
    std::atomic<bool> done{false};
    ~State();
    void give(Answer answer);
  };
  std::shared_ptr<State> state_;
};

struct Call {
  std::string name;
  Json args = Json::object();  // the argument object (camelCase keys)
  std::string body;            // a raw request body, for the one command that takes bytes
  std::map<std::string, std::string> headers;  // request headers, lower-case names
  std::string window = "main";                 // the calling window's label
  Reply reply;
  // The argument whose value nested deeper than kJsonNestingLimit and was
  // left out of `args`; the router refuses such a call before it runs.
  std::optional<std::string> too_deep;
  // The arguments whose text held half of a surrogate pair without the other
  // half, read as U+FFFD: words keep the mark, a path is refused.
  std::set<std::string> lone_halves;
};

// Reads a request body as the call's argument object; a body that is no
// object leaves the arguments empty. An argument nesting too deep is left
// out and named in `call.too_deep`; one holding a lone half of a surrogate
// pair is named in `call.lone_halves`.
void read_call_args(Call& call, std::string_view body);

// The reply operations every command answers through.
void reply_unit(Reply& reply, const Status& result);
void reply_text(Reply& reply, const std::optional<std::string>& text);

template <class T>
void reply_value(Reply& reply, const Result<T>& result) {
  if (result) {
    reply.ok(OrderedJson(result.value()));
  } else {
    reply.fail(result.error());
  }
}

}  // namespace quirel
