#include "lib/app.h"

#include "user_folders.h"

namespace quirel {

App::App(platform::WindowShell& shell, platform::TaskPool& pool, platform::Opener& opener) {
  ctx_.shell = &shell;
  ctx_.pool = &pool;
  ctx_.opener = &opener;
  ctx_.folders.local = platform::local_data_folder();
  ctx_.folders.roaming = platform::roaming_data_folder();
  ctx_.folders.data = ctx_.folders.local + "/" + std::string(ctx_.config.identifier);
}

}  // namespace quirel
