// The system's record of a user, from the user database, never from the
// environment: who someone is must not be something a caller can set.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quirel::foundation {

struct UserRecord {
  uid_t uid = 0;
  gid_t gid = 0;  // the user's own group
  std::string name;
  std::optional<std::string> home;  // none when the record names no home folder
};

// The record of the user `uid`; none when the system has none.
std::optional<UserRecord> user_record(uid_t uid);

// The running user's home folder: $HOME when it is an absolute path, else
// the home the system records for the user, else "/". A relative $HOME would
// name another folder from every working folder the program starts in.
std::string home_folder();

// Every group the user `name` is in, `gid` (their own group) among them;
// empty when the system cannot list them.
std::vector<gid_t> groups_of(const std::string& name, gid_t gid);

}  // namespace quirel::foundation
