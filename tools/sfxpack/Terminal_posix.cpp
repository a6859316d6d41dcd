/*
 * Asks isatty about standard error; a file or pipe gives false.
 */
#include "Terminal.h"

#include <unistd.h>

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
