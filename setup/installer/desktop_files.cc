/*
 * Builds the texts that tie the installed program to the desktop, and reads back the ones it has
 * to recognise later. An entry is matched to a folder by building its Exec line again and
 * searching for it, so writer and check share one helper. The list of installed paths is plain
 * lines, and each path is checked again when read.
 */
#include "desktop_files.h"

#include "payload.h"

namespace quirel::installer {

namespace {

// An argument of an Exec line: quoted, with the characters that are special
// inside quotes escaped, then "%" doubled for the field codes and every
// backslash doubled again for the entry's string escapes.
std::string exec_argument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // A second pass, so that the backslashes added by the first are doubled too: `a$b` becomes
  // `a\$b`, then `a\\$b`. A backslash in the path ends up as four.
  std::string out;
  for (char c : quoted) {
    if (c == '%') out += "%%";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// For values that are not command lines: no quoting and no doubled "%", only the string escape.
std::string string_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string exec_line(const std::string& folder) {
  // Changing this text in any way stops entry_starts() from recognising entries already written.
  return "Exec=" + exec_argument(folder + "/" + kProgram) + " %f\n";
}

}  // namespace

std::string desktop_entry(const std::string& folder, bool shown) {
  // NoDisplay comes after the header because entry_hidden() looks for a newline in front of it.
  return std::string("[Desktop Entry]\n") + (shown ? "" : "NoDisplay=true\n") +
         "Type=Application\n"
         "Name=Quirel\n"
         "GenericName=Book Writer\n"
         "Comment=Write the book.\n" +
         exec_line(folder) + "Icon=" + string_value(folder + "/" + kIcon) + "\n" +
         "Terminal=false\n"
         "Categories=Office;WordProcessor;\n"
         "MimeType=application/x-quirel-book;application/x-quirel-proof;\n";
}

bool entry_hidden(const std::string& entry_text) {
  return entry_text.find("\nNoDisplay=true\n") != std::string::npos;
}

bool entry_starts(const std::string& entry_text, const std::string& folder) {
  // exec_line() ends in a newline, so together with the one in front only a whole line matches.
  return entry_text.find("\n" + exec_line(folder)) != std::string::npos;
}

std::string mime_package() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-quirel-book">
    <comment>Quirel book</comment>
    <sub-class-of type="application/vnd.sqlite3"/>
    <glob pattern="*.quirel"/>
  </mime-type>
  <mime-type type="application/x-quirel-proof">
    <comment>Quirel reading copy</comment>
    <sub-class-of type="application/vnd.sqlite3"/>
    <glob pattern="*.proof"/>
  </mime-type>
</mime-info>
)";
}

Places places_for(platform::Scope scope) {
  Places p;
  auto shortcuts = platform::shortcut_places(scope, kProduct);
  p.menu_entry = shortcuts.menu;
  p.desktop_entry = shortcuts.desktop;
  p.mime_root = platform::share_folder(scope) + "/mime";
  p.mime_package = p.mime_root + "/packages/quirel.xml";
  return p;
}

std::string list_text(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += p + "\n";
  return out;
}

std::optional<std::vector<std::string>> parse_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline still counts; `at` then moves past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    // One bad line rejects the whole list, while an empty text gives an empty list.
    if (!setup::relative_path_ok(line)) return std::nullopt;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace quirel::installer
