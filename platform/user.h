// The login name of the user running the process.
#pragma once

#include <string>

// From the password database for the effective user id, else $LOGNAME, else
// $USER; empty when none is known.
std::string user_name();
