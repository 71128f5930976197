// Ctrl-C for zemhost.
#pragma once

// Ctrl-C (and a termination request) sets a flag instead of ending the process, so that the
// running call can finish and the instance can be ended; a second one ends the process.
void InstallInterruptFlag();
bool WasInterrupted();
// The session (zemhost shell) takes a Ctrl-C as the end of one command, not of the process.
void ClearInterruptFlag();
