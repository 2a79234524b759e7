#pragma once

#include <sys/types.h>

#include <vector>

// Some of the web engine's settings exist only as environment variables,
// which it reads once as it starts and hands on to its own processes. The
// shell sets them for the engine alone: the programs it starts for the user
// get the environment the shell was started with. Linux only.

// Turns the engine's GL compositing off the way the engine reads it first
// (WEBKIT_DISABLE_COMPOSITING_MODE=1), unless the variable is set already.
// Only before the engine has started and while no other thread runs.
void disableEngineCompositing();

// The process's environment without what disableEngineCompositing added, for
// the programs started for the user. Valid until the environment next changes.
std::vector<char *> userEnvironment();

// Every file and folder the program and the engine make is the user's alone,
// whatever umask the program was started with: 077 from here on, which the
// engine's processes take as they start. Call first, before any thread.
void keepEngineFilesPrivate();

// The umask the program was started with, for the programs started for the
// user.
mode_t userUmask();
