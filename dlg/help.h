// On-line help: the help dialog and the help of an object.
#pragma once

struct DialogObject;

// Runs the program's Help dialog on the help tag of the object or of its
// nearest ancestor that has one; 14 when none has.
int help_for(DialogObject *o);
