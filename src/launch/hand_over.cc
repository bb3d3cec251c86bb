#include "launch/hand_over.h"

#include "lib/start.h"
#include "proof/copy_header.h"

namespace quirel::launch {

namespace {

// New windows sit this far (logical pixels) below and right of the current one.
constexpr double kCascade = 32;

std::optional<platform::WindowPosition> beside_current(platform::WindowShell& shell) {
  auto current = current_window(shell);
  if (!current) return std::nullopt;
  auto frame = shell.frame(*current);
  if (!frame || !(frame->scale > 0)) return std::nullopt;
  return platform::WindowPosition{frame->x / frame->scale + kCascade, frame->y / frame->scale + kCascade};
}

void send_scene(platform::WindowShell& shell, const std::string& label, const std::optional<std::string>& scene) {
  if (scene) shell.emit_to(label, std::string(kGoToScene), *scene);
}

// The first window that holds no book, open or assigned.
std::optional<std::string> window_without_book(Context& ctx) {
  auto labels = ctx.shell->window_labels();
  return ctx.open.books([&](WindowBooks& t) -> std::optional<std::string> {
    for (const auto& label : labels) {
      if (!t.open_books.count(label) && !t.assigned_books.count(label)) return label;
    }
    return std::nullopt;
  });
}

std::optional<std::string> window_with_book_id(Context& ctx, const std::string& book_id) {
  return ctx.open.books([&](WindowBooks& t) -> std::optional<std::string> {
    for (const auto& [label, book] : t.open_books) {
      if (book.book_id == book_id) return label;
    }
    return std::nullopt;
  });
}

void hand_over_copy(Context& ctx, WindowNumbers& numbers, const LaunchRecord& record) {
  std::optional<std::string> book_id;
  {
    // Only the header is wanted; the copy is closed before any window work.
    auto copy = proof::read(record.path);
    if (copy) book_id = copy->header.book_id;
  }
  if (!book_id) {
    // The page that gets it reads the file itself and says what is wrong.
    if (auto label = current_window(*ctx.shell)) return send_launch_record(ctx, *label, record);
    return open_book_window(ctx, numbers, std::nullopt, record, std::nullopt);
  }
  if (auto holder = window_with_book_id(ctx, *book_id)) return send_launch_record(ctx, *holder, record);
  open_book_window(ctx, numbers, std::nullopt, record, std::nullopt);
}

}  // namespace

std::string WindowNumbers::take_label() { return "book-" + std::to_string(next_.fetch_add(1)); }

void on_second_launch(Context& ctx, WindowNumbers& numbers, std::vector<std::string> args, std::string cwd,
                      std::function<void()> done) {
  ctx.pool->spawn([&ctx, &numbers, args = std::move(args), cwd = std::move(cwd), done = std::move(done)] {
    hand_over(ctx, numbers, args, cwd);
    if (done) done();
  });
}

void hand_over(Context& ctx, WindowNumbers& numbers, const std::vector<std::string>& args, const std::string& cwd) {
  platform::WindowShell& shell = *ctx.shell;
  auto record = launch_target(args);
  if (!record) {
    if (auto free = window_without_book(ctx)) return focus_window(shell, *free);
    return open_book_window(ctx, numbers, std::nullopt, std::nullopt, std::nullopt);
  }
  // This launch's working folder, not the running process's, gives a
  // relative path its meaning.
  record->path = absolute_from(record->path, cwd);
  if (record->kind == "proof") return hand_over_copy(ctx, numbers, *record);

  auto scene = scene_argument(args);
  if (auto holder = ctx.open.window_of_book(record->path)) {
    focus_window(shell, *holder);
    return send_scene(shell, *holder, scene);
  }
  open_book_window(ctx, numbers, record->path, std::nullopt, scene);
}

void open_book_window(Context& ctx, WindowNumbers& numbers, const std::optional<std::string>& path,
                      const std::optional<LaunchRecord>& record, const std::optional<std::string>& scene) {
  platform::WindowShell& shell = *ctx.shell;
  std::string label = numbers.take_label();
  if (path) {
    // Two quick launches of one book race here: the other launch's window
    // has it by now, so show that one rather than a window without a book.
    if (auto other = ctx.open.assign_book(label, *path)) {
      focus_window(shell, *other);
      return send_scene(shell, *other, scene);
    }
  }
  if (record) ctx.open.set_launch_record(label, *record);
  if (scene) ctx.open.set_wanted_scene(label, *scene);
  if (!shell.open_window(label, beside_current(shell))) ctx.open.forget_window(label);
}

std::optional<std::string> current_window(platform::WindowShell& shell) {
  auto labels = shell.window_labels();
  for (const auto& label : labels) {
    if (shell.has_focus(label)) return label;
  }
  if (labels.empty()) return std::nullopt;
  return labels.front();
}

void send_launch_record(Context& ctx, const std::string& label, const LaunchRecord& record) {
  focus_window(*ctx.shell, label);
  OrderedJson payload = OrderedJson::object();
  payload["path"] = record.path;
  payload["kind"] = record.kind;
  ctx.shell->emit_to(label, std::string(kLaunchedWith), payload);
}

}  // namespace quirel::launch
