/*
 * Asks the system's user database for records and groups, retrying with a larger buffer, up to a
 * bound, when an answer does not fit; home_folder needs that record only when $HOME is not
 * absolute.
 */
#include "foundation/users.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quirel::foundation {

std::optional<UserRecord> user_record(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A record longer than the system's hint (long group or home entries) is
  // read again into a bigger buffer, up to a bound.
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // An unknown user and a failed lookup both end here. The strings in `found` point into `buffer`,
  // so they are copied out before it goes.
  if (!found) return std::nullopt;
  UserRecord user{found->pw_uid, found->pw_gid, found->pw_name ? found->pw_name : "", std::nullopt};
  if (found->pw_dir) user.home = found->pw_dir;
  return user;
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  auto user = user_record(::geteuid());
  if (user && user->home && user->home->rfind('/', 0) == 0) return *user->home;
  return "/";
}

std::vector<gid_t> groups_of(const std::string& name, gid_t gid) {
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  while (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) {
    // A count that did not grow means more room would not help, so looping again could go on
    // forever.
    if (count <= static_cast<int>(groups.size()) || count > 65536) return {};
    groups.resize(static_cast<std::size_t>(count));
  }
  // With three groups, the 64 slots shrink to 3.
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

}  // namespace quirel::foundation
