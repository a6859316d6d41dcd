// What a path names, asked of the file system rather than read from the
// path's text, so that two spellings of one file (a relative and an absolute
// path, a link) are recognised.
#pragma once

#include <string>

// True when path names an existing folder.
bool IsFolder(const std::string& path);

// True when both paths name one existing file: the same device and inode
// (POSIX) or the same volume serial number and file index (Windows). False
// when either cannot be looked up.
bool IsSameFile(const std::string& first, const std::string& second);
