#pragma once
// What screen readers are told of the hit list: a list of entries, one child
// per row, as a list view gives them.

namespace kelvo {

// Makes screen readers ask every widget of the class className, a one-column
// item view, through this interface; the first call counts.
void installHitListAccessibility(const char* className);

} // namespace kelvo
