// quirel-window-test: the writer program with commands that only the
// real-window tests call, joined to the router through the extra commands.
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "commands/args.h"
#include "full_disk.h"
#include "gtk/gtk_host.h"
#include "gtk/raster.h"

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

// Kills every web process of this program at once, as a crash would: the
// caller's page dies with them, so the answer may never reach it.
void test_kill_web_processes(Context&, Call& call) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid …"; the name may hold spaces and brackets.
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    // The kernel keeps 15 bytes of the name: "WebKitWebProces".
    if (parent == getpid() && name.rfind("WebKitWebProc", 0) == 0) found.push_back(std::stoi(line));
  }
  call.reply.ok(found.size());
  for (pid_t pid : found) kill(pid, SIGKILL);
}

// Fills the disk every book is on, or gives the room back: while it is
// full, every write to a file is refused with "database or disk is full".
void test_disk_full(Context&, Call& call) {
  auto full = quirel::arg_bool(call, "full");
  if (!full) return call.reply.fail(full.error());
  quirel::test::set_disk_full(*full);
  call.reply.ok(nullptr);
}

// Fills the disk at the write that would put `words` into a file, and at
// no other; empty words give the room back.
void test_disk_full_at(Context&, Call& call) {
  auto words = quirel::arg_text(call, "words");
  if (!words) return call.reply.fail(words.error());
  quirel::test::set_disk_full_at(*words);
  call.reply.ok(nullptr);
}

constexpr quirel::Command kTestCommands[] = {
    {"test_echo_body", test_echo_body, quirel::Runs::main},
    {"test_task_echo", test_task_echo, quirel::Runs::task},
    {"test_kill_web_processes", test_kill_web_processes, quirel::Runs::main},
    {"test_disk_full", test_disk_full, quirel::Runs::main},
    {"test_disk_full_at", test_disk_full_at, quirel::Runs::main},
};

}  // namespace

int main(int argc, char** argv) {
  quirel::test::install_full_disk();
  quirel::gtk::prefer_cpu_raster_without_gpu();
  quirel::gtk::GtkHost host;
  return quirel::run(host, argc, argv, kTestCommands);
}
