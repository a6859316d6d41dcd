// The parameter-file format: comments, directives and argument or
// delete-list lines, read into an update job.
//
//   //text      comment
//   ?A code     product that must be installed (one leading blank dropped)
//   ?B          no copy pass after this program
//   ?C          the copy pass places only language and design files
//   ?D          a delete list follows: later plain lines are its lines
//   ?E          a failing program does not stop the copy pass
//   ?F text     required version (leading blanks and tabs dropped)
//   ?M text     note
//   other       an argument line (at most five; reading stops after the
//               fifth), or once a delete list has begun, a delete-list line
//
// Directive letters may be in either case; other letters, and a question
// mark followed by anything else, are ignored.
#pragma once

#include "update/ProductCodes.h"
#include "update/UpdateJob.h"

#include <cstdio>
#include <memory>

// What reading a parameter file changes beside the job: the set of product
// codes named, the dialog's tally of them, and the dialog's delete list.
struct ParamFileTargets {
    CandidateSet& candidates;
    int& productCount;
    std::unique_ptr<DeleteList>& deleteList;
};

// Reads file, opened in text mode, line by line into a 260-character buffer,
// so that a line longer than 259 characters is read in pieces, each taken as
// a line of its own; a final line feed is removed. Values longer than their
// fields are cut to fit.
void ReadParamLines(std::FILE* file, UpdateJob& job, ParamFileTargets targets);

// The parameter file of the update program at program: the program's path
// up to and with the last dot of its name, then "txt" (Setup.exe gives
// Setup.txt, in the same folder). False, with paramFile unchanged, when the
// name holds no dot. The name is read by character (framework/AnsiText.h).
bool ParamFileOf(const char* program, CString& paramFile);
