/*
 * Carries a command's JSON arguments from the page to `commands_` and its answer back as JSON
 * text.
 */
#include "window_page.h"

#include "headless_host.h"
#include "foundation/json_depth.h"

namespace quirel::setup {

bool WindowPage::command(const std::string& name, const std::string& args_json,
                         std::function<void(bool, std::string)> answer) {
  nlohmann::json args = foundation::json_depth_within(args_json)
                            ? nlohmann::json::parse(args_json, nullptr, false)
                            : nlohmann::json(nlohmann::json::value_t::discarded);
  // Text that nests too deep or does not parse becomes `{}`, so the command is still routed.
  if (args.is_discarded()) args = nlohmann::json::object();
  return commands_.route(name, args, [answer = std::move(answer)](Answer a) {
    // `replace` keeps dump from throwing on a value that is not valid UTF-8.
    answer(a.ok, a.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

void WindowPage::on_exit() {
  commands_.wait_idle();
  setup::on_exit(setup_);
}

}  // namespace quirel::setup
