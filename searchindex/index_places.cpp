#include "searchindex/index_places.h"

#include "core/native_name.h"
#include "core/paths.h"
#include "searchindex/index_changes.h"
#include "searchindex/shared_index_start.h"

#include <QCryptographicHash>
#include <QDir>

namespace kelvo {
namespace {

// How far an index may seem to come from the future: clocks of a file server
// and its clients disagree a little.
constexpr qint64 kClockSkewMs = 10 * 60 * 1000;

} // namespace

QString sharedIndexFile(const QString& searchPath)
{
    return withSeparator(searchPath) + QLatin1String(kSharedIndexName);
}

QString ownIndexFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/'))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Kelvo");
}

QString ownIndexFile(const QString& searchPath)
{
    const QByteArray hash =
        QCryptographicHash::hash(toNativePath(withSeparator(searchPath)), QCryptographicHash::Sha256);
    return ownIndexFolder() + u'/' + QString::fromLatin1(hash.toHex().left(32)) + QStringLiteral(".index");
}

QString whyUnusable(const SearchIndex& index, IndexPlace place, const QString& searchPath, int maxAgeMinutes,
                    const QDateTime& now)
{
    return whyUnusable(index, place, searchPath, maxAgeMinutes, now, index.walkBegan());
}

QString whyUnusable(const SearchIndex& index, IndexPlace place, const QString& searchPath, int maxAgeMinutes,
                    const QDateTime& now, const QDateTime& asOf)
{
    if (index.place() != place)
        return place == IndexPlace::Shared ? QStringLiteral("kein gemeinsamer Suchindex")
                                           : QStringLiteral("kein eigener Suchindex");
    if (place == IndexPlace::Own && toNativePath(withSeparator(searchPath)) != toNativePath(index.searchPath()))
        return QStringLiteral("Suchindex eines anderen Suchpfads");
    const qint64 age = index.walkBegan().msecsTo(now);
    if (age < -kClockSkewMs)
        return QStringLiteral("Suchindex aus der Zukunft");
    if (asOf.msecsTo(now) >= qint64(maxAgeMinutes) * 60 * 1000)
        return QStringLiteral("Suchindex zu alt");
    return {};
}

std::unique_ptr<SearchIndex> openSharedIndex(const QString& file, std::optional<QDateTime>* stamp)
{
    // The index, the changes beside it and the search path's check from the
    // folder found once; on a share the latter two asked while the index is read.
    const QByteArray path = toNativePath(file);
    index::SharedIndexStart start(std::string_view(path.constData(), std::size_t(path.lastIndexOf('/') + 1)));
    std::unique_ptr<SearchIndex> index = SearchIndex::openIn(start.folder(), file);
    if (!index)
        return nullptr;
    index->adoptSearchPathCheck(start.takeCheck());
    // The stamp holds only with the changes applied; without changes that
    // belong to it, the index answers alone, with its own age.
    if (auto changes =
            parseIndexChanges(start.takeChangesText(), {index->walkBegan().toMSecsSinceEpoch(), index->entryCount()})) {
        if (stamp)
            *stamp = changes->stamp;
        index->applyChanges(std::move(changes));
    }
    return index;
}

IndexChoice chooseIndex(const QString& searchPath, int maxAgeMinutes, const QDateTime& now)
{
    IndexChoice best;
    for (const auto& [file, place] : {std::pair(ownIndexFile(searchPath), IndexPlace::Own),
                                      std::pair(sharedIndexFile(searchPath), IndexPlace::Shared)}) {
        std::optional<QDateTime> stamp;
        std::unique_ptr<SearchIndex> index =
            place == IndexPlace::Shared ? openSharedIndex(file, &stamp) : SearchIndex::open(file);
        if (!index)
            continue;
        IndexChoice choice{std::move(index), place, stamp};
        if (!whyUnusable(*choice.index, place, searchPath, maxAgeMinutes, now, choice.asOf()).isEmpty())
            continue;
        // The own one first, so that it wins a tie.
        if (!best.index || choice.asOf() > best.asOf())
            best = std::move(choice);
    }
    return best;
}

} // namespace kelvo
