/*
 * Gathers the host's shell, pool and opener into one shared context, borrowed by pointer, and
 * forwards setup, second launches and destroyed windows to code working on it.
 */
#include "lib/app.h"

#include "lib/start.h"
#include "user_folders.h"

namespace quirel {

App::App(platform::WindowShell& shell, platform::TaskPool& pool, platform::Opener& opener, const AppConfig& config) {
  ctx_.config = config;
  ctx_.shell = &shell;
  ctx_.pool = &pool;
  ctx_.opener = &opener;
  ctx_.folders.local = platform::local_data_folder();
  ctx_.folders.roaming = platform::roaming_data_folder();
}

void App::on_window_destroyed(const std::string& label) {
  // The label is captured by copy but the App by pointer, so the App must outlive this callback.
  ctx_.queues.leave(*ctx_.pool, label, [this, label] { ctx_.open.forget_window(label); });
}

void App::on_setup(const std::vector<std::string>& args, const std::string& cwd, Pages pages) {
  quirel::on_setup(ctx_, args, cwd, pages);
}

void App::on_second_launch(std::vector<std::string> args, std::string cwd, std::function<void()> done) {
  // The spawned task holds references to both members, so the pool must finish it before this App
  // goes.
  launch::on_second_launch(ctx_, numbers_, std::move(args), std::move(cwd), std::move(done));
}

}  // namespace quirel
