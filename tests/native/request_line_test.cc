// The headless host's request lines read alone, without the program: what
// each line asks for, and the refusal a malformed one gets.
#include <gtest/gtest.h>

#include <string>

#include "headless/request_line.h"

namespace quirel::platform {
namespace {

// Gives the refusal's text. A line read as some other request gives a marker that matches none of
// the expected texts, so the comparison fails instead of reading a null pointer.
std::string bad_text(const std::string& line) {
  auto request = read_request(line);
  auto* bad = std::get_if<BadRequest>(&request);
  return bad ? bad->text : "(not refused)";
}

TEST(RequestLine, MalformedLinesAreRefusedWithTheirText) {
  // Shared by the lines that are no JSON object: an empty one, plain words, an array, a bare
  // string, and an object cut off before its closing brace.
  const std::string object = "A request must be one JSON object on one line.";
  struct Case {
    std::string line, text;
  } cases[] = {
      {"", object},
      {"not json", object},
      {"[1, 2]", object},
      {R"("text")", object},
      {R"({"command": "about")", object},
      {R"({"window": 3, "command": "about"})", "The window must be a label."},
      {R"({"command": 7})", "The command must be a name."},
      {R"({"launch": "x"})", "A launch is a list of arguments and a working folder."},
      {R"({"launch": ["a", 1]})", "A launch is a list of arguments and a working folder."},
      {R"({"launch": [], "cwd": 1})", "A launch is a list of arguments and a working folder."},
      {R"({"nothing": true})", "The request names nothing to do."},
      {R"({"wait": "yes"})", "The request names nothing to do."},
  };
  // A window of the wrong type is refused even beside a good command, and a wait that is text
  // counts as nothing to do.
  for (const auto& c : cases) EXPECT_EQ(bad_text(c.line), c.text) << c.line;
}

TEST(RequestLine, ACommandCarriesItsArgumentsBodyHeadersAndId) {
  auto request = read_request(
      R"({"id": "a1", "window": "w2", "command": "save_export", "args": {"x": 1},)"
      R"( "body_base64": "aGk=", "headers": {"To": "%2Fa", "N": 3}})");
  auto* command = std::get_if<CommandRequest>(&request);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->id, "a1");
  EXPECT_EQ(command->call.name, "save_export");
  EXPECT_EQ(command->call.window, "w2");
  EXPECT_EQ(command->call.args, Json({{"x", 1}}));
  EXPECT_EQ(command->call.body, "hi");
  // Header names are lower-cased and values stay percent-encoded. N, whose value is a number, is
  // left out without refusing the request.
  EXPECT_EQ(command->call.headers, (std::map<std::string, std::string>{{"to", "%2Fa"}}));
  EXPECT_FALSE(command->call.too_deep);

  // An argument nested past the limit is named (its value is cut at the
  // limit) and the rest kept.
  auto deep = read_request(R"({"command": "c", "args": {"keep": 1, "book": )" + std::string(500, '[') +
                           std::string(500, ']') + "}}");
  auto* refused = std::get_if<CommandRequest>(&deep);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->call.too_deep, "book");
  EXPECT_EQ(refused->call.args["keep"], 1);
  EXPECT_TRUE(std::get<CommandRequest>(read_request(R"({"command": "c"})")).id.is_null());
}

TEST(RequestLine, TheOtherRequestsAndTheLineKinds) {
  EXPECT_EQ(std::get<DestroyedRequest>(read_request(R"({"destroyed": 1, "window": "w3"})")).window, "w3");
  auto launch = std::get<LaunchRequest>(read_request(R"({"launch": ["a", "b"], "cwd": "/x"})"));
  EXPECT_EQ(launch.args, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(launch.cwd, "/x");
  EXPECT_EQ(std::get<DialogAnswer>(read_request(R"({"dialog": "/a.quirel"})")).answer, "/a.quirel");
  // A null answer is still a dialog answer, told apart from a path by the empty optional.
  EXPECT_EQ(std::get<DialogAnswer>(read_request(R"({"dialog": null})")).answer, std::nullopt);

  // read_request refuses an empty line, so line_kind has to be asked first if blank lines are to
  // be passed over.
  EXPECT_EQ(line_kind(" \t\r"), LineKind::blank);
  EXPECT_EQ(line_kind(R"({"wait": true})"), LineKind::wait);
  // Only the boolean true makes a wait line. With 1 the line is an ordinary request.
  EXPECT_EQ(line_kind(R"({"wait": 1})"), LineKind::request);
  // Nesting of 500 levels makes the line an ordinary request, even though its wait is true.
  EXPECT_EQ(line_kind(R"({"wait": true, "x": )" + std::string(500, '[') + std::string(500, ']') + "}"),
            LineKind::request);
}

}  // namespace
}  // namespace quirel::platform
