#include "export/export_file.h"

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "foundation/utf8.h"

namespace quirel {

namespace {

Error wrong_form() { return Error::message("Export arrived in the wrong form."); }
Error no_target() { return Error::message("Export has no file to save to."); }

// Takes only a flat array of whole numbers 0 to 255, so a nested or huge
// value is refused at its first token and never built.
class ByteArray : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string bytes;
  bool ok = true;

  bool start_array(std::size_t) override { return accept(!opened_ && (opened_ = true)); }
  bool end_array() override { return true; }
  bool number_unsigned(number_unsigned_t v) override {
    if (!accept(opened_ && v < 256)) return false;
    bytes.push_back(static_cast<char>(v));
    return true;
  }
  bool null() override { return accept(false); }
  bool boolean(bool) override { return accept(false); }
  bool number_integer(number_integer_t) override { return accept(false); }
  bool number_float(number_float_t, const string_t&) override { return accept(false); }
  bool string(string_t&) override { return accept(false); }
  bool binary(binary_t&) override { return accept(false); }
  bool start_object(std::size_t) override { return accept(false); }
  bool key(string_t&) override { return accept(false); }
  bool end_object() override { return accept(false); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return accept(false);
  }

 private:
  bool accept(bool fine) {
    if (!fine) ok = false;
    return fine;
  }
  bool opened_ = false;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Each maximal invalid sequence becomes one U+FFFD, as WHATWG decoders do.
// A U+FFFD that was in the text is written back as the same three bytes.
std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    foundation::CodePoint p = foundation::decode_utf8_lossy(in, i);
    if (p.c == 0xFFFD) out += kReplacement;
    else out.append(in.substr(i, p.bytes));
    i += p.bytes;
  }
  return out;
}

}  // namespace

Result<std::string> export_bytes(std::string_view body, bool raw) {
  if (raw) return std::string(body);
  // The reader ends the text at a NUL outside a string, so "[1,2,3]\0…"
  // would pass as three bytes; no JSON text holds a NUL.
  if (has_nul(body)) return wrong_form();
  ByteArray sax;
  bool parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &sax, nlohmann::json::input_format_t::json, true);
  if (!parsed || !sax.ok) return wrong_form();
  return std::move(sax.bytes);
}

Result<std::string> export_target(const std::optional<std::string>& header) {
  if (!header) return no_target();
  for (char c : *header) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 32 || b > 126)) return no_target();
  }
  std::string path = utf8_lossy(percent_decode(*header));
  // A NUL would cut the path after its extension was checked, and a relative
  // path would land in the program's working folder.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return no_target();
  return path;
}

}  // namespace quirel
