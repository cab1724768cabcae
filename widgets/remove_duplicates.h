#pragma once

namespace kelvo {

class HitList;

// Drops every later repeat of an entry, keeping first occurrences in their
// order; empty entries are never repeats. Entries compare exactly. No entry is
// selected afterwards.
void RemoveDuplicates(HitList& list);

} // namespace kelvo
