#pragma once
// Stores the user's own indexes of live walks that ran to their end, one after
// another on a thread of its own, so that neither the walk nor the window waits
// for the writing. It outlives the search runs that hand it their recordings.

#include <QString>

#include <memory>

class QThreadPool;

namespace kelvo {

class IndexRecorder;

class IndexStores {
public:
    IndexStores();
    ~IndexStores(); // waits for the stores under way: they go to the local cache
    IndexStores(const IndexStores&) = delete;
    IndexStores& operator=(const IndexStores&) = delete;

    // Writes the recording of searchPath as its own index, after those handed before.
    void store(std::shared_ptr<const IndexRecorder> recorder, const QString& searchPath);
    // Returns once every store handed so far is written (or failed).
    void waitForDone();

private:
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace kelvo
