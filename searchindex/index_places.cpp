/*
 * Answers questions about where indexes live and which one may be used, in Qt's types, by handing
 * them to the functions of plain and converting both ways. Paths go in as native bytes and times
 * as milliseconds; names, reasons and stamps come back as QString and QDateTime. A reader that
 * comes back is moved into a SearchIndex together with its file's name.
 */
#include "searchindex/index_places.h"

#include "core/native_name.h"
#include "core/paths.h"
#include "searchindex/index_choice.h"
#include "searchindex/index_stamp.h"

namespace kelvo {
namespace {

std::string bytesOf(const QString& path) { return toNativePath(path).toStdString(); }

std::optional<QDateTime> dateTimeOf(const std::optional<plain::Time>& time)
{
    return time ? std::optional(toDateTime(*time)) : std::nullopt;
}

} // namespace

QString sharedIndexFile(const QString& searchPath)
{
    return withSeparator(searchPath) + QLatin1String(kSharedIndexName);
}

QString ownIndexFolder() { return fromNativeName(plain::ownIndexFolder()); }

QString ownIndexFile(const QString& searchPath) { return fromNativeName(plain::ownIndexFile(bytesOf(searchPath))); }

QString whyUnusable(const SearchIndex& index, IndexPlace place, const QString& searchPath, int maxAgeMinutes,
                    const QDateTime& now)
{
    // Without a stamp the index is known to be current only as of the start of its walk, since
    // changes made while the walk ran may be missing from it.
    return whyUnusable(index, place, searchPath, maxAgeMinutes, now, index.walkBegan());
}

QString whyUnusable(const SearchIndex& index, IndexPlace place, const QString& searchPath, int maxAgeMinutes,
                    const QDateTime& now, const QDateTime& asOf)
{
    return QString::fromStdString(
        plain::whyUnusable(index.reader(), place, bytesOf(searchPath), maxAgeMinutes, toTime(now), toTime(asOf)));
}

std::unique_ptr<SearchIndex> openSharedIndex(const QString& file, std::optional<QDateTime>* stamp)
{
    std::optional<plain::Time> plainStamp;
    std::unique_ptr<plain::IndexReader> reader = plain::openSharedIndex(bytesOf(file), &plainStamp);
    if (!reader)
        return nullptr;
    // Written only when there is a stamp to give: otherwise the caller's variable keeps the value
    // it came with.
    if (stamp && plainStamp)
        *stamp = toDateTime(*plainStamp);
    return std::make_unique<SearchIndex>(std::move(reader), file);
}

IndexChoice chooseIndex(const QString& searchPath, int maxAgeMinutes, const QDateTime& now)
{
    plain::IndexChoice chosen = plain::chooseIndex(bytesOf(searchPath), maxAgeMinutes, toTime(now));
    IndexChoice choice;
    // Without an index the choice keeps its defaults. Its asOf() must not be called then, as it
    // would read the walk's start from the null index.
    if (!chosen.index)
        return choice;
    // The file named as the search path was given, as the window shows it.
    const QString file = chosen.place == IndexPlace::Own ? ownIndexFile(searchPath) : sharedIndexFile(searchPath);
    choice.index = std::make_unique<SearchIndex>(std::move(chosen.index), file);
    choice.place = chosen.place;
    choice.stamp = dateTimeOf(chosen.stamp);
    return choice;
}

} // namespace kelvo
