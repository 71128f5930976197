// The MQTT password: from a file that only its owner can read, or from the environment;
// never from the command line, never written anywhere.
#pragma once
#include <string>
#include "host/zemhost/bridge/bridge_options.h"

// Fills password (empty when none is configured). False with why on a file that others can
// read, that belongs to another user, that is not a regular file or cannot be read, or when
// both a file and the environment give one. The reason never holds the password.
bool ReadPassword(const BridgeOptions& options, std::string& password, std::string& why);
