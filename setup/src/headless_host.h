// The setup window without a window, for tests and scripts: one JSON request
// a line on standard input, one JSON line per answer and event on standard
// output (QUIREL_SETUP_HEADLESS=1).
#pragma once

#include <istream>
#include <ostream>

#include "state.h"

namespace quirel::setup {

// Runs until the input ends or a close is let through, then waits for every
// command, runs the exit handler and answers the exit code.
int run_headless(Setup& setup, std::istream& in, std::ostream& out);

// What the window does when the process exits: the remover that removed its
// app deletes itself.
void on_exit(Setup& setup);

// The close guard: whether a close request may go through.
inline bool may_close(const Setup& setup) { return !setup.working(); }

}  // namespace quirel::setup
