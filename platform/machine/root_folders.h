// Whether only root can change a folder. An install for every user leaves
// programs that every user, and root itself, will run, the remover among
// them: a folder another user could change on the way to them would let
// that user put their own program in its place.
#pragma once

#include <optional>
#include <string>

namespace quirel::platform {

// The first folder (or link) on the way to the absolute `folder` that a user
// other than root could change; nothing when there is none. Each one from
// "/" down must be root's and writable by no one else, but for a sticky one
// on the way, where nobody else may move or delete what root put in it;
// `folder` itself, when it is to hold programs, never lets others write. A
// link on the way must be root's, and the folders it leads to are checked the
// same way from "/". Folders that do not exist yet are root's to make.
std::optional<std::string> changeable_by_others(const std::string& folder, bool holds_programs);

}  // namespace quirel::platform
