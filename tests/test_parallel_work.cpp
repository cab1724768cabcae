#include "core/parallel_work.h"

#include "support/threadless_child.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

using namespace kelvo;

namespace {

// Runs count parts and tells whether each ran once, and all before the return.
bool everyPartRunsOnce(std::size_t count)
{
    std::vector<std::atomic<int>> runs(count);
    std::mutex guard;
    std::set<std::thread::id> threads;
    runInParallel(count, [&](std::size_t i) {
        ++runs[i];
        const std::lock_guard lock(guard);
        threads.insert(std::this_thread::get_id());
    });
    for (const std::atomic<int>& n : runs)
        if (n != 1)
            return false;
    return count == 0 || threads.contains(std::this_thread::get_id());
}

} // namespace

class TestParallelWork : public QObject {
    Q_OBJECT

private slots:
    void everyPartRunsOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("many") << 40;
    }
    // Also where the system gives no thread at all: this thread does them.
    void everyPartRunsOnce()
    {
        QFETCH(int, count);
        QVERIFY(::everyPartRunsOnce(std::size_t(count)));
        const int verdict = runWithoutThreads([count] { return ::everyPartRunsOnce(std::size_t(count)) ? 0 : 1; });
        if (verdict == kThreadsNotLimited)
            QSKIP("the child could not be held to no more threads");
        QCOMPARE(verdict, 0);
    }
};

QTEST_GUILESS_MAIN(TestParallelWork)
#include "test_parallel_work.moc"
