#pragma once
// What screen readers are told of the hit list: a list of entries, one child
// per row, as a list view gives them.

namespace kelvo {

// Makes screen readers ask the hit list through its own interface; once is enough.
void installHitListAccessibility();

} // namespace kelvo
