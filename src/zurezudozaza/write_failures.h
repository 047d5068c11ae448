// Whether a command failed to write a wallet file: commands given on the command line
// then end the program with a failure status.
#pragma once

namespace zazorededa
{
void note_write_failure();
bool any_write_failed();
// A send whose request went out but whose answer was lost: neither sent nor failed, so a
// command given on the command line ends with a status of its own.
void note_outcome_unknown();
bool any_outcome_unknown();
} // namespace zazorededa
