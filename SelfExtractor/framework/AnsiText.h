// Walking 8-bit text in the ANSI code page one character at a time. On
// Windows with a double-byte code page (Japanese, Chinese, Korean) a
// character may take two bytes, and its second byte may equal '\', '_' or a
// letter; stepping by character never takes such a byte for one of its own.
#pragma once

#include "String.h"

// The character after the one at text: one or two bytes further in the
// Windows builds (CharNextA, by the code page's lead bytes), always one byte
// natively. At the terminating NUL, text itself.
const char* NextAnsiChar(const char* text);
char* NextAnsiChar(char* text);

// The last character c of text that is a character of its own (never the
// second byte of a double-byte one), or null when there is none. c must be a
// single-byte character.
const char* LastAnsiChar(const char* text, char c);
char* LastAnsiChar(char* text, char c);

// The first such character c of text, or null.
const char* FirstAnsiChar(const char* text, char c);

// A path split at its last backslash that is a character of its own, so that
// a name ending in katakana "so" (83 5C) stays whole.
//
// NameOf returns a pointer into path to the text after that backslash: the
// file name, "" when path ends with one, path itself when it holds none.
// FolderOf returns the text before the name, the folder with its trailing
// backslash, or "" when path holds none: FolderOf(path) + NameOf(path) is
// path. Only a backslash separates; '/' and a drive's ':' belong to the name.
const char* NameOf(const char* path);
CString FolderOf(const char* path);
