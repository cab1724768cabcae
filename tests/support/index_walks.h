#pragma once
// The walks the index tests hold an index against: a live walk's hits in
// report order, and a walk recorded and stored as an index.

#include "core/cfindfile.h"
#include "searchindex/index_recorder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <string_view>

inline QStringList liveWalk(const QString& searchPath, const QString& mask)
{
    QStringList hits;
    kelvo::cFindFile finder;
    finder.setEventPump({});
    QObject::connect(&finder, &kelvo::cFindFile::MatchFound, &finder,
                     [&](const QString& name, const QString& path) { hits << path + name; });
    finder.setSSearchpath(searchPath);
    finder.setSFileToFind(mask);
    finder.sStartSearch();
    return hits;
}

// The index of the walk of searchPath, stored in file; the walk began at began.
inline void storeIndex(const QString& searchPath, const QString& file, kelvo::IndexPlace place = kelvo::IndexPlace::Own,
                       const QDateTime& began = QDateTime::currentDateTimeUtc())
{
    kelvo::IndexRecorder recorder(searchPath, began);
    kelvo::cFindFile finder;
    finder.setEventPump({});
    finder.setEntryRecorder([&](std::string_view name, const QString& path) { recorder.recordNative(name, path); });
    finder.setSSearchpath(searchPath);
    finder.setSFileToFind(QStringLiteral("nothing"));
    finder.sStartSearch();
    QVERIFY(recorder.isValid());
    const kelvo::StoreResult stored = recorder.store(file, place);
    QVERIFY2(stored.ok, qPrintable(stored.error));
}
