// The codes under which the Windows Installer knows the host product and the
// components whose folders receive updates, and the set of product codes that
// the updates name. Codes are braced GUID texts of 38 characters.
#pragma once

#include "framework/Array.h"

// The product codes under which the host product may be installed, in the
// order in which they are tried.
inline constexpr const char* KNOWN_PRODUCT_CODES[] = {
    "{A1C3E5F7-0B2D-4F61-8A9C-1E3D5F7A9B0C}",
    "{B2D4F6A8-1C3E-4A72-9BAD-2F4E6A8C0D1E}",
    "{C3E5A7B9-2D4F-4B83-8CBE-3A5F7B9D1E2F}",
};

// The host product's components.
// The design files folder: what delete lists delete from, and where either
// worker places a design file.
inline constexpr char DESIGN_FILES_FOLDER_COMPONENT[] = "{D4F6B8CA-3E5A-4C94-9DCF-4B6A8CAE2F3A}";
// The folder that InstallUpdateFile places files into.
inline constexpr char UPDATE_FILE_COMPONENT[] = "{E5A7C9DB-4F6B-4DA5-8EDA-5C7B9DBF3A4B}";
// The folder that InstallDesignFile, the worker of a copy pass for language
// and design files only, places language files into.
inline constexpr char DESIGN_WORKER_COMPONENT[] = "{F6B8DAEC-5A7C-4EB6-9FEB-6D8CAEC04B5C}";

// The product codes named by the updates: each once, in ascending order of a
// comparison of unsigned bytes, a code that begins another one first.
// CString::compare compares as unsigned bytes; on equal bytes the shorter
// text comes first.
using CandidateSet = CStringSet;
