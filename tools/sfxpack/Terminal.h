// Whether the packer talks to a person: its standard error is a terminal
// (POSIX) or a console (Windows).
#pragma once

bool StderrIsTerminal();
