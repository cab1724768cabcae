#pragma once
// Small types that the parts of the search index share.

#include <QString>

namespace kelvo {

// Where an index of a search path lives: the shared one inside the search path,
// written by `kelvo --build-index`, or the user's own in their cache folder.
enum class IndexPlace { Shared, Own };

struct StoreResult {
    bool ok = false;
    QString error; // why not, in German, short: "Datenträger voll !"
};

} // namespace kelvo
