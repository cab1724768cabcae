#pragma once
// What the index tests share: a live walk's hits in report order, a walk
// recorded and stored as an index, the answer of a shared index with its
// changes, and an index damaged as a bad disk would.

#include "core/cfindfile.h"
#include "core/native_name.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"
#include "searchindex/search_index.h"

#include <QDateTime>
#include <QObject>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>
#include <string_view>

#include <sqlite3.h>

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

// Masks that between them touch every kind of answer: all, a suffix, a prefix,
// an infix, an umlaut, one character.
inline const QStringList kTreeMasks{QStringLiteral("*"),   QStringLiteral("*.dwg"), QStringLiteral("387-1*"),
                                    QStringLiteral("*1*"), QStringLiteral("a*"),    QStringLiteral("*ä*"),
                                    QStringLiteral("?")};

// The answer of the shared index of searchPath with the changes beside it;
// nothing when it does not answer whole.
inline std::optional<QStringList> sharedIndexAnswer(const QString& searchPath, const QString& mask,
                                                    std::optional<QDateTime>* stamp = nullptr)
{
    const std::unique_ptr<kelvo::SearchIndex> index = kelvo::openSharedIndex(kelvo::sharedIndexFile(searchPath), stamp);
    if (!index)
        return std::nullopt;
    QStringList hits;
    const kelvo::IndexAnswer answer = index->answer(searchPath, mask, [&](const kelvo::IndexHits& batch) {
        for (const kelvo::IndexHit& hit : batch)
            hits << hit.path + hit.name;
        return true;
    });
    if (answer.end != kelvo::IndexAnswer::End::Complete)
        return std::nullopt;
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

// Changes one byte of the index's last chunk: its checksum no longer holds,
// which the answer finds when it comes to that chunk.
inline void damageLastChunk(const QString& file)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(kelvo::toNativePath(file).constData(), &db), SQLITE_OK);
    const auto close = qScopeGuard([&] { sqlite3_close(db); });
    QCOMPARE(sqlite3_exec(db,
                          "UPDATE chunks SET data = substr(data, 1, length(data) - 2) || x'5A00'"
                          " WHERE first = (SELECT max(first) FROM chunks)",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_changes(db), 1);
}
