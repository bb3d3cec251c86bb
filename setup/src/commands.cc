/*
 * Answers the named commands of the setup window: describing what this setup can do, checking a
 * folder, installing, removing and opening an app. Commands::route matches the name, picks the
 * arguments out of the JSON and hands the work to a thread of its own, which passes an Answer to
 * the reply callback. The functions it calls branch on the mode held by Setup, and the install and
 * remove jobs also take its working flag, so that one job runs at a time. The threads collect in
 * tasks_ under m_ until wait_idle joins them.
 */
#include "commands.h"

#include <unistd.h>

#include "install.h"
#include "machine.h"
#include "foundation/files.h"
#include "machine/programs.h"
#include "machine/setup_places.h"
#include "removal.h"
#include "self_delete.h"

namespace quirel::setup {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Gives a failed answer whose value is a plain string, unlike trouble below, whose value is an
// object with kind, app and said. The two shapes are not interchangeable for whoever reads the
// answer.
Answer fail(std::string text) { return {false, ordered_json(std::move(text))}; }

Answer trouble(const SetupTrouble& t) {
  ordered_json v;
  v["kind"] = t.kind;
  v["app"] = t.app;
  v["said"] = t.said;
  return {false, std::move(v)};
}

// For a failure that belongs to no particular app, so the app field is an empty string.
Answer failed_trouble(std::string said) { return trouble({"failed", "", std::move(said)}); }

// Clears `working` however the job ends.
struct WorkDone {
  // Construct this only after start_work has returned true. Made earlier, it would end the work of
  // the job that is already running when the second one is turned away.
  Setup& setup;
  ~WorkDone() { setup.end_work(); }
};

// Words a JSON value for the refusal text. A string is dumped as JSON, so it keeps its quotes and
// escapes; arrays and objects are named by type without their contents.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "integer `" + v.dump() + "`";
  }
}

// The command layer's refusals, in the words the writer's bridge uses.
std::string missing(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " +
         key;
}
// For example, 5 given as apps reads "invalid args `apps` for command `setup_install`: invalid
// type: integer `5`, expected a sequence".
std::string wrong(const std::string& command, const std::string& key, const json& found, const char* expected) {
  return "invalid args `" + key + "` for command `" + command + "`: invalid type: " + describe(found) +
         ", expected " + expected;
}

// Arguments that are not an object count as having no keys, so callers report a missing key
// instead of failing on the lookup. The pointer leads into args and lasts no longer than it does.
const json* arg(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Reads the arguments of `setup_install`, or answers the refusal text.
std::variant<InstallChoice, std::string> install_args(const json& args) {
  const std::string c = "setup_install";
  InstallChoice choice;
  const json* apps = arg(args, "apps");
  if (!apps) return missing(c, "apps");
  if (!apps->is_array()) return wrong(c, "apps", *apps, "a sequence");
  for (const auto& id : *apps) {
    if (!id.is_string()) return wrong(c, "apps", id, "a string");
    choice.ids.push_back(id.get<std::string>());
  }
  // Pairs each key with the member it fills, so both booleans share one check. Both are required:
  // with apps and desktop given but no startMenu, the answer is the missing-key refusal for
  // startMenu.
  for (auto [key, field] : {std::pair{"desktop", &InstallChoice::desktop}, {"startMenu", &InstallChoice::start_menu}}) {
    const json* v = arg(args, key);
    if (!v) return missing(c, key);
    if (!v->is_boolean()) return wrong(c, key, *v, "a boolean");
    choice.*field = v->get<bool>();
  }
  const json* folder = arg(args, "folder");
  // The folder is optional, and null means the same as leaving it out: choice.folder stays unset.
  if (folder && !folder->is_null()) {
    if (!folder->is_string()) return wrong(c, "folder", *folder, "a string");
    choice.folder = folder->get<std::string>();
  }
  return choice;
}

ordered_json app_look(const PackedApp& app, const std::string& root, std::uint64_t remover) {
  auto listed = installed_app(app.product);
  // The size shown counts the remover as well as the app's files: a remover of 100 bytes with
  // files of 30 and 20 gives 150.
  std::uint64_t bytes = remover;
  for (const auto& f : app.files) bytes += f.size;
  ordered_json v;
  v["id"] = app.id;
  v["name"] = app.name;
  v["product"] = app.product;
  v["version"] = app.version;
  v["bytes"] = bytes;
  v["icon"] = app.icon;
  v["about"] = app.about;
  v["installed"] = listed ? ordered_json(listed->version) : ordered_json(nullptr);
  if (!listed) {
    v["status"] = "new";
  } else {
    auto order = compare_versions(listed->version, app.version);
    // The order is the installed version against the packed one, so 1.2 installed and 1.3 packed
    // gives "update", and the reverse gives "newer".
    v["status"] = order < 0 ? "update" : order == 0 ? "same" : "newer";
  }
  // An installed app keeps the folder the system lists for it. The default below root serves both
  // a new app and a listed one with no folder recorded.
  v["folder"] = listed && listed->folder ? *listed->folder : root + "/" + app.product;
  return v;
}

}  // namespace

Answer setup_look(const Setup& setup) {
  ordered_json v;
  const SetupMode& mode = setup.mode();
  if (auto* remove = std::get_if<RemoveMode>(&mode)) {
    v["mode"] = "remove";
    v["app"] = local_object(remove->record);
  } else if (auto* b = std::get_if<BrokenMode>(&mode)) {
    v["mode"] = "broken";
    v["said"] = b->said;
  } else if (auto* install = std::get_if<InstallMode>(&mode)) {
    const Pack& pack = *install->pack;
    const std::string root = program_files();
    v["mode"] = "install";
    v["package"] = {{"id", pack.package_id}, {"name", pack.package_name}};
    v["apps"] = ordered_json::array();
    for (const auto& app : pack.apps) v["apps"].push_back(app_look(app, root, pack.remover.size()));
    v["folder"] = root;
    // Linux has no desktop shared by every user, and root cannot start an
    // app for someone it does not know.
    v["desktop"] = platform::desktop_folder(platform::current_scope()).has_value();
    // False only for root with no known desktop user, the same case in which setup_open refuses to
    // start an app.
    v["opens"] = ::geteuid() != 0 || platform::desktop_user().has_value();
  } else {
    v["mode"] = "empty";
  }
  return {true, std::move(v)};
}

Answer setup_check_folder(const std::string& folder) {
  auto checked = check_folder(folder);
  if (auto* refused = std::get_if<FolderRefused>(&checked)) return fail(refused->said);
  return {true, ordered_json(std::get<std::string>(checked))};
}

Answer setup_install(Setup& setup, Window* window, const json& args) {
  auto read = install_args(args);
  if (auto* refusal = std::get_if<std::string>(&read)) return fail(*refusal);
  InstallChoice choice = std::get<InstallChoice>(read);
  auto* install = std::get_if<InstallMode>(&setup.mode());
  if (!install) return failed_trouble("This setup has nothing to install.");
  if (choice.folder) {
    auto checked = check_folder(*choice.folder);
    if (auto* refused = std::get_if<FolderRefused>(&checked)) return failed_trouble(refused->said);
    // From here on the install uses the folder as check_folder returned it, not as it was typed.
    choice.folder = std::get<std::string>(checked);
  }
  // Taken after the checks above, so a refused request never marks the setup as working.
  if (!setup.start_work()) return failed_trouble("Setup is already working.");
  WorkDone done{setup};
  auto result = install_apps(*install->pack, choice, window);
  if (result) return trouble(*result);
  return {true, nullptr};
}

Answer setup_remove(Setup& setup, Window* window) {
  auto* remove = std::get_if<RemoveMode>(&setup.mode());
  if (!remove) return failed_trouble("This setup has nothing to remove.");
  if (!setup.start_work()) return failed_trouble("Setup is already working.");
  std::optional<SetupTrouble> result;
  {
    // The inner scope ends the work before the result is looked at, whether the removal succeeded,
    // failed or threw.
    WorkDone done{setup};
    result = remove_app(window, remove->record, remove->folder, remove->program);
  }
  if (result) return trouble(*result);
  // Reached only after a removal without trouble; a failed one returns above and leaves the
  // program unscheduled for deletion.
  setup.delete_at_exit(remove->program);
  return {true, nullptr};
}

Answer setup_open(const Setup& setup, const std::string& id) {
  auto* install = std::get_if<InstallMode>(&setup.mode());
  if (!install) return fail("This setup installed nothing.");
  const PackedApp* app = nullptr;
  for (const auto& a : install->pack->apps) {
    if (a.id == id) app = &a;
  }
  if (!app) return fail("That app is not in this setup.");
  // The folder comes from the system's record, not from the choice made at install, so an app that
  // is not listed, or is listed without a folder, cannot be opened.
  auto listed = installed_app(app->product);
  if (!listed || !listed->folder) return fail("The system does not list it as installed.");
  const std::string program = *listed->folder + "/" + app->exe;
  int e = 0;
  if (::geteuid() != 0) {
    e = platform::start_detached(program, {});
  } else if (auto user = platform::desktop_user()) {
    // Never as root: the app runs as the person the setup was started for.
    e = platform::start_detached_as(*user, program, {});
  } else {
    return fail("Setup does not know whose app to start. Start it from the applications menu.");
  }
  if (e) return fail("The system would not start it: " + foundation::os_error_text(e));
  return {true, nullptr};
}

// Returns false, without calling reply, for a name it does not know. A bad folder or app argument
// is answered on the calling thread before this returns; other replies come from the worker
// thread, so reply must be fit to run on either.
bool Commands::route(const std::string& name, const json& args, Reply reply) {
  std::function<Answer()> work;
  bool job = name == "setup_install" || name == "setup_remove";
  if (name == "setup_look") {
    work = [this] { return setup_look(setup_); };
  } else if (name == "setup_check_folder") {
    const json* folder = arg(args, "folder");
    if (!folder) return reply(fail(missing(name, "folder"))), true;
    if (!folder->is_string()) return reply(fail(wrong(name, "folder", *folder, "a string"))), true;
    work = [f = folder->get<std::string>()] { return setup_check_folder(f); };
  } else if (name == "setup_install") {
    // The arguments are copied because the worker can outlast this call and the caller's JSON.
    work = [this, args] { return setup_install(setup_, window_, args); };
  } else if (name == "setup_remove") {
    work = [this] { return setup_remove(setup_, window_); };
  } else if (name == "setup_open") {
    const json* app = arg(args, "app");
    if (!app) return reply(fail(missing(name, "app"))), true;
    if (!app->is_string()) return reply(fail(wrong(name, "app", *app, "a string"))), true;
    work = [this, id = app->get<std::string>()] { return setup_open(setup_, id); };
  } else {
    return false;
  }
  spawn([work = std::move(work), reply = std::move(reply), job] {
    Answer answer;
    try {
      answer = work();
    } catch (const std::exception& e) {
      // An exception keeps the shape its command uses for failures: an object for the two jobs, a
      // string for the others.
      answer = job ? failed_trouble(e.what()) : fail(e.what());
    }
    reply(std::move(answer));
  });
  return true;
}

void Commands::spawn(std::function<void()> work) {
  std::lock_guard lock(m_);
  tasks_.emplace_back(std::move(work));
}

// Swaps the threads out and joins them without holding m_, so spawn is not blocked meanwhile, then
// looks again for threads added during the joins. It must not be called from one of these threads,
// which would then be joining itself.
void Commands::wait_idle() {
  for (;;) {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(m_);
      running.swap(tasks_);
    }
    if (running.empty()) return;
    for (auto& t : running) t.join();
  }
}

}  // namespace quirel::setup
