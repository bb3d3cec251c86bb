// quirel-window-test: the writer program with two commands that only the
// real-window tests call, joined to the router through the extra commands.
#include <glib.h>

#include "commands/args.h"
#include "gtk/gtk_host.h"

namespace {

using quirel::Call;
using quirel::Context;
using quirel::OrderedJson;

std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// Answers the raw body and the `to` header exactly as they arrived.
void test_echo_body(Context&, Call& call) {
  OrderedJson answer = OrderedJson::object();
  answer["size"] = call.body.size();
  answer["base64"] = base64(call.body);
  auto to = call.headers.find("to");
  answer["to"] = to == call.headers.end() ? OrderedJson(nullptr) : OrderedJson(to->second);
  answer["window"] = call.window;
  call.reply.ok(std::move(answer));
}

// Runs on the task pool and answers from there.
void test_task_echo(Context&, Call& call) {
  auto text = quirel::arg_text(call, "text");
  if (!text) return call.reply.fail(text.error());
  OrderedJson answer = OrderedJson::object();
  answer["text"] = *text;
  answer["window"] = call.window;
  call.reply.ok(std::move(answer));
}

constexpr quirel::Command kTestCommands[] = {
    {"test_echo_body", test_echo_body, false},
    {"test_task_echo", test_task_echo, true},
};

}  // namespace

int main(int argc, char** argv) {
  quirel::gtk::GtkHost host;
  return quirel::run(host, argc, argv, kTestCommands);
}
