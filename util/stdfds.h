// The standard streams of a program that may have been started with some
// of them closed (prog 2>&-).  A closed descriptor 0, 1 or 2 would be
// taken by the next file the program opens (the display connection, an
// output file), and then a message meant for the standard error stream
// would be written into that file.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that nothing else can take them.  Call it first in main, before any file
// or connection is opened, on the only thread there is.  A descriptor that
// cannot be opened stays closed (there is nothing better to do).
void std_fds_open();
