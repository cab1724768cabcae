#include "mainwindow/remove_duplicates.h"

#include "mainwindow/hit_list.h"

#include <QItemSelectionModel>
#include <QSet>
#include <QStringView>

#include <vector>

void RemoveDuplicates(HitList& list)
{
    const std::vector<QString>& entries = list.entries();

    // Views into the list's own strings: nothing is copied to be hashed, and
    // the reserve spares rehashing them while the set grows.
    QSet<QStringView> seen;
    seen.reserve(qsizetype(entries.size()));
    std::vector<bool> repeat(entries.size());
    size_t repeats = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString& entry = entries[i];
        if (entry.isEmpty())
            continue;
        const qsizetype before = seen.size();
        seen.insert(entry);
        if (seen.size() == before) {
            repeat[i] = true;
            ++repeats;
        }
    }

    if (repeats == 0) {
        // Nothing to drop: the list stays as it is, only without selection.
        list.selectionModel()->clear();
        return;
    }

    std::vector<QString> kept;
    kept.reserve(entries.size() - repeats);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!repeat[i])
            kept.push_back(entries[i]);
    }
    list.replaceEntries(std::move(kept));
}
