/*
 * Converts stamps between QDateTime and the millisecond time of plain, whose functions do the
 * reading and judging; a stamp alone is written as changes with none in them.
 */
#include "searchindex/index_stamp.h"

#include "core/native_name.h"
#include "searchindex/index_changes.h"

namespace kelvo {

int writeIndexStamp(int folderFd, const IndexIdentity& index, const QDateTime& stamp)
{
    return writeIndexChanges(folderFd, index, stamp, nullptr);
}

std::optional<QDateTime> readIndexStamp(const QString& indexFile, const IndexIdentity& index)
{
    const QByteArray file = toNativePath(indexFile);
    const std::optional<plain::Time> stamp = plain::readIndexStamp(file.toStdString(), index);
    if (!stamp)
        return std::nullopt;
    return toDateTime(*stamp);
}

bool isCurrentStamp(const std::optional<QDateTime>& stamp, const QDateTime& now)
{
    // No stamp counts as not current, so the result of readIndexStamp can be passed on untested.
    if (!stamp)
        return false;
    return plain::isCurrentStamp(toTime(*stamp), toTime(now));
}

plain::Time toTime(const QDateTime& time) { return plain::Time(std::chrono::milliseconds(time.toMSecsSinceEpoch())); }

QDateTime toDateTime(plain::Time time)
{
    // The result is in UTC, whatever zone the time had before.
    return QDateTime::fromMSecsSinceEpoch(time.time_since_epoch().count(), Qt::UTC);
}

} // namespace kelvo
