#pragma once
// Small types that the parts of the search index share.

#include "searchindex/index_place.h"

#include <QString>

namespace kelvo {

struct StoreResult {
    bool ok = false;
    QString error; // why not, in German, short: "Datenträger voll !"
};

} // namespace kelvo
