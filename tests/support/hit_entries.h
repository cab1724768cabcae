#pragma once
// Fills a hit list the way a list box is filled, one entry after another.

#include "widgets/hit_list.h"

#include <QString>

#include <vector>

inline void addEntries(kelvo::HitList& list, const std::vector<QString>& entries)
{
    for (const QString& entry : entries)
        list.addEntry(entry);
}
