// quirel-headless: the writer program's start-up and router without a window,
// driven by one JSON request per line on standard input.
#include <iostream>
#include <variant>
#include <string>
#include <thread>

#include "commands/router.h"
#include "headless/headless_shell.h"
#include "headless/request_line.h"
#include "lib/app.h"
#include "lib/run.h"
#include "lib/start.h"

namespace {

using quirel::Answer;
using quirel::Call;
using quirel::Reply;
using quirel::platform::HeadlessShell;

// Runs one request on the main thread. Every request counts as work in flight
// until it is done; a call, until it is answered.
void handle_line(quirel::App& app, HeadlessShell& shell, const std::string& line) {
  quirel::platform::Request request = quirel::platform::read_request(line);
  if (auto* bad = std::get_if<quirel::platform::BadRequest>(&request)) {
    shell.write_line({{"bad", bad->text}});
    return;
  }
  if (auto* command = std::get_if<quirel::platform::CommandRequest>(&request)) {
    Call call = std::move(command->call);
    shell.ensure_window(call.window);
    shell.begin_work();
    call.reply = Reply([&shell, id = std::move(command->id)](Answer answer) {
      // Written out where the answer was made, as the window's bridge does.
      std::string line = "{\"id\":" + quirel::answer_json(id);
      line += answer.ok ? ",\"ok\":" + quirel::answer_text(answer) : ",\"error\":" + quirel::answer_json(answer.error);
      line += '}';
      // A reply is one line. An answer's line breaks (a world's rows stand on
      // lines of their own) are white space between its values, never inside
      // a string, which holds them escaped.
      std::erase(line, '\n');
      shell.post([&shell, line = std::move(line)] {
        shell.write_text_line(line);
        shell.end_work();
      });
    });
    std::string name = call.name;
    Reply reply = call.reply;
    if (!app.handle(std::move(call))) reply.fail_text(quirel::not_found_text(name));
    return;
  }
  if (auto* destroyed = std::get_if<quirel::platform::DestroyedRequest>(&request)) {
    shell.drop_window(destroyed->window);
    app.on_window_destroyed(destroyed->window);
    return;
  }
  if (auto* launch = std::get_if<quirel::platform::LaunchRequest>(&request)) {
    // The hand-over counts as work in flight until it has decided.
    shell.begin_work();
    app.on_second_launch(std::move(launch->args), std::move(launch->cwd), [&shell] { shell.end_work(); });
    return;
  }
  shell.queue_dialog_answer(std::get<quirel::platform::DialogAnswer>(request).answer);
}

// The headless host: the window "main" exists from the start; requests are
// read on a thread of their own and carried out on the main loop.
class HeadlessHost final : public quirel::ShellHost {
 public:
  quirel::platform::WindowShell& shell() override { return shell_; }

  quirel::Result<int> run(quirel::App& app, const std::vector<std::string>& args) override {
    // No page here ever asks for the last book, so none is opened early.
    app.on_setup(args, quirel::current_folder(), quirel::Pages::none);
    std::thread reader([&] {
      std::string line;
      while (std::getline(std::cin, line)) {
        auto kind = quirel::platform::line_kind(line);
        if (kind == quirel::platform::LineKind::blank) continue;
        if (kind == quirel::platform::LineKind::wait) {
          shell_.wait_idle();
          continue;
        }
        shell_.begin_work();
        shell_.post([&app, this, line] {
          handle_line(app, shell_, line);
          shell_.end_work();
        });
      }
      shell_.finish();
    });
    shell_.run();
    reader.join();
    return 0;
  }

 private:
  HeadlessShell shell_{std::cout};
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Reading input would flush the output from the reader thread, outside the
  // shell's lock, and could write a line twice.
  std::cin.tie(nullptr);
  HeadlessHost host;
  return quirel::run(host, argc, argv);
}
