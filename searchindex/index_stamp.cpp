#include "searchindex/index_stamp.h"

#include "searchindex/index_changes.h"
#include "searchindex/index_format.h"

#include <cinttypes>
#include <cstdio>

namespace kelvo {
namespace {

constexpr std::uint64_t kStampSeed = 0x4B6C7653; // "KlvS"

} // namespace

std::string indexStampText(const IndexIdentity& index, qint64 stampMs)
{
    char body[256];
    const int length =
        std::snprintf(body, sizeof body, "kelvo-index-changes 1\nindex %lld %lld\nstamp %lld\nchanges 0\n",
                      static_cast<long long>(index.walkBegan), static_cast<long long>(index.entries),
                      static_cast<long long>(stampMs));
    std::string text(body, std::size_t(length));
    char sum[40];
    std::snprintf(sum, sizeof sum, "sum %016" PRIx64 "\n", index::checksum(kStampSeed, text.data(), text.size()));
    return text + sum;
}

int writeIndexStamp(int folderFd, const IndexIdentity& index, const QDateTime& stamp)
{
    return writeIndexChanges(folderFd, index, stamp, nullptr);
}

std::optional<QDateTime> readIndexStamp(const QString& indexFile, const IndexIdentity& index)
{
    const std::shared_ptr<const IndexChanges> changes = readIndexChanges(indexFile, index);
    if (!changes)
        return std::nullopt;
    return changes->stamp;
}

bool isCurrentStamp(const std::optional<QDateTime>& stamp, const QDateTime& now)
{
    if (!stamp)
        return false;
    const qint64 age = stamp->msecsTo(now);
    return age < std::chrono::milliseconds(kStampCurrent).count() && age > -kStampAheadAllowed.count();
}

} // namespace kelvo
