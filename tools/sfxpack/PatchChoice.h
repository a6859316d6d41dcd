// Which patches a file's entry takes when its old contents are several: of
// the candidate patches (each from one old content to another or to the new
// file), the set of least total size through which every old content reaches
// the new file, each content taking exactly one patch. With the patches
// turned round, that is a minimum spanning arborescence rooted at the new
// file, found exactly by Chu and Liu's (and Edmonds's) contraction of
// cycles: a few contents (at most 32), a few hundred candidates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A patch from old content `from` to content `to`; `to` equal to the number
// of contents is the new file.
struct CandidatePatch {
    unsigned from = 0;
    unsigned to = 0;
    uint64_t size = 0;
};

// For each content 0 to contents - 1 the index in candidates of the patch it
// takes, so that from every content the patches lead to the new file, of
// least total size. Of several such sets, always the same one for the same
// candidates in the same order. Empty when there is none (a content with no
// way to the new file).
std::vector<std::size_t> ChoosePatches(unsigned contents, const std::vector<CandidatePatch>& candidates);
