#pragma once
// Where an index of a search path lives: the shared one inside the search path,
// written by `kelvo --build-index`, or the user's own in their cache folder.

namespace kelvo {

enum class IndexPlace { Shared, Own };

} // namespace kelvo
