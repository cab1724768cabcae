/*
 * Each recording becomes a job queued on a privately owned one-thread pool, so store() returns
 * before anything is written and a failed write reaches stderr, not the caller.
 */
#include "search/index_stores.h"

#include "search/quiet_report.h"
#include "searchindex/index_places.h"
#include "searchindex/index_recorder.h"

#include <QThreadPool>

#include <utility>

namespace kelvo {

IndexStores::IndexStores()
    : m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1); // one at a time, in order
}

IndexStores::~IndexStores() { waitForDone(); }

void IndexStores::store(std::shared_ptr<const IndexRecorder> recorder, const QString& searchPath)
{
    // The job shares ownership of the recorder and copies the path, so both stay valid after the
    // search run that handed them over is gone.
    m_pool->start([recorder = std::move(recorder), searchPath] {
        const StoreResult stored = recorder->store(ownIndexFile(searchPath), IndexPlace::Own);
        if (!stored.ok)
            tellQuietly(QStringLiteral("Suchindex für %1 nicht gespeichert: %2").arg(searchPath, stored.error));
    });
}

void IndexStores::waitForDone() { m_pool->waitForDone(); }

} // namespace kelvo
