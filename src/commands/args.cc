/*
 * Reads named arguments out of a command call and hands each back as a typed copy, or as an error
 * that names both the argument and the command. Each reader looks the key up first and checks the
 * type before it converts. The two stricter text readers go through the plain one and then add
 * their own refusal.
 */
#include "commands/args.h"

namespace quirel {

// For key `id` and a command named `x`, a missing argument reads: invalid args `id` for command
// `x`: command x missing required key id.
Error args_error(const Call& call, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += call.name;
  text += "`: ";
  text += reason;
  return Error::message(std::move(text));
}

namespace {

// Arguments that are not an object count as having no keys, so required ones are reported missing
// and optional ones read as none.
const Json* find_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(std::string(key));
  return it == call.args.end() ? nullptr : &*it;
}

Error missing(const Call& call, std::string_view key) {
  std::string reason = "command " + call.name + " missing required key ";
  reason += key;
  return args_error(call, key, reason);
}

}  // namespace

// Presence is all that is checked, so an explicit null is returned as a value.
Result<Json> arg_value(const Call& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (!v) return missing(call, key);
  return *v;
}

Result<std::string> arg_text(const Call& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (!v) return missing(call, key);
  if (!v->is_string()) return args_error(call, key, wrong_type(*v, "a string"));
  return v->get<std::string>();
}

Result<std::string> arg_argument_text(const Call& call, std::string_view key) {
  QUIREL_ASSIGN(std::string text, arg_text(call, key));
  // The position is a byte offset from 0: a NUL after two plain letters is reported at 2.
  if (auto nul = text.find('\0'); nul != std::string::npos) {
    return args_error(call, key, "nul byte found in provided data at position: " + std::to_string(nul));
  }
  return text;
}

Result<std::string> arg_path(const Call& call, std::string_view key) {
  QUIREL_ASSIGN(std::string text, arg_text(call, key));
  // Decided by whether the call lists this key in `lone_halves`, not by looking at the text, which
  // plain `arg_text` would return.
  if (call.lone_halves.count(std::string(key))) return args_error(call, key, "lone surrogate in hex escape");
  return text;
}

Result<std::optional<std::string>> arg_optional_text(const Call& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  // Absent and null both mean none, while an empty string stays a present, empty text.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return args_error(call, key, wrong_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> arg_bool(const Call& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (!v) return missing(call, key);
  if (!v->is_boolean()) return args_error(call, key, wrong_type(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::int64_t> arg_int(const Call& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (!v) return missing(call, key);
  auto n = whole_number(*v);
  // The reader's own description of the fault is kept and wrapped with the argument and command.
  if (!n) return args_error(call, key, n.error().text());
  return n;
}

Result<std::vector<std::string>> arg_text_list(const Call& call, std::string_view key) {
  const Json* v = find_arg(call, key);
  if (!v) return missing(call, key);
  if (!v->is_array()) return args_error(call, key, wrong_type(*v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    // One bad item, null included, refuses the whole list, and the error names the key but not the
    // index.
    if (!item.is_string()) return args_error(call, key, wrong_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace quirel
