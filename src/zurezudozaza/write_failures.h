// Whether a command failed to write a wallet file: commands given on the command line
// then end the program with a failure status.
#pragma once

namespace zazorededa
{
void note_write_failure();
bool any_write_failed();
} // namespace zazorededa
