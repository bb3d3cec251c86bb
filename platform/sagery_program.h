// Finding and starting Sagery, the world-building program, which lives
// outside this one. Its setup leaves an Uninstall entry where our setup
// program keeps them; a development build sits in a checkout beside ours.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quirel::platform {

// The program named by the Uninstall entry "Sagery" for all users, then for
// this user: its InstallLocation joined with its MainBinaryName ("Sagery"
// when it has none), each without white space and quotes at the ends. An
// entry whose file is missing, or whose folder is not absolute, is passed
// over.
std::optional<std::string> installed_sagery();

// A development build under the folder above this program's own folder:
// lore-app/target/release/sagery or lore-app/target/debug/sagery, whichever
// was written last, debug on a tie.
std::optional<std::string> dev_sagery();

// Starts the program with `args` and does not wait: a session of its own,
// standard streams on /dev/null, none of our descriptors (a book lock is
// one), reaped when it ends. Answers 0 or the errno of the failed start.
int start_sagery(const std::string& program, const std::vector<std::string>& args);

}  // namespace quirel::platform
