// Finding the sources of a builder's table that hold the same bytes, so that
// their entries can point at one stream: the reader unpacks each entry from
// its own offset and packed size, and two entries may share both.
#pragma once

#include <vector>

class CSelfExtractor;

// For each entry of table, in table order: the index of the first entry
// whose source holds exactly the same bytes, or the entry's own index when
// no earlier one does. Only sources of one size are read; they are grouped by
// a checksum of their bytes, and two are taken for one only when their bytes
// compare equal. A source that cannot be read is taken for none. Throws
// std::bad_alloc when memory runs out.
std::vector<int> FindIdenticalSources(const CSelfExtractor& table);
