// Making a file whole before it takes its name: the work goes into a hidden
// side file in the target's folder, which is renamed into place only once it
// is finished and closed. A failure at any step removes the side file, so
// whatever stood at the target before is untouched.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quirel::proof {

enum class AtTarget {
  Replace,  // a file already at the target is replaced in one step
  Keep,     // anything already at the target makes the move fail
};

// Removes the side files of this `prefix` that killed saves left in the
// target's folder, then calls `write` with the path of a new, empty side file
// held for this save, moves the side file to `target` and syncs the folder.
// `write` must have closed everything it opened on the side file before it
// returns. With AtTarget::Replace, a file at the target that another program
// holds locked is waited out for the engine's busy wait, and one it holds
// past that refuses the move in the words for a lock held elsewhere, naming
// the target, which is left as it was. With AtTarget::Keep, a file that
// appeared at the target meanwhile fails the move with "A file with that
// name already exists. Choose another name.".
Status write_beside(const std::string& target, std::string_view prefix, AtTarget at_target,
                    const std::function<Status(const std::string& side)>& write);

}  // namespace quirel::proof
