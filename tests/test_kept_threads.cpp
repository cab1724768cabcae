// Threads kept between batches of questions to a share: every part of a
// batch runs once, and the call returns only when all have returned, however
// many callers ask at once and however many parts there are, and with
// threads made ahead; a child forked from a program that kept threads has
// none of them, and asks with threads of its own.

#include "searchindex/kept_threads.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace kelvo::index;

namespace {

// Parts that return only once `count` of them run at the same time; false
// when they did not within a generous while (the parts ran one after the
// other).
bool partsMeet(std::size_t count)
{
    std::mutex mutex;
    std::condition_variable met;
    std::size_t arrived = 0;
    std::atomic<bool> all{true};
    runOnKeptThreads(count, [&](std::size_t) {
        std::unique_lock lock(mutex);
        if (++arrived == count)
            met.notify_all();
        if (!met.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= count; }))
            all = false;
    });
    return all;
}

} // namespace

class TestKeptThreads : public QObject {
    Q_OBJECT

private slots:
    void everyPartOnceWhileOthersAsk_data()
    {
        QTest::addColumn<int>("parts");
        QTest::newRow("one part") << 1;
        QTest::newRow("two parts") << 2;
        QTest::newRow("as many as a share is asked at once") << 256;
        // More than are kept: the callers do the rest themselves.
        QTest::newRow("more than are kept") << 1500;
    }
    void everyPartOnceWhileOthersAsk()
    {
        QFETCH(int, parts);
        constexpr int kCallers = 6;
        std::vector<std::unique_ptr<std::atomic<int>[]>> runs;
        std::vector<std::unique_ptr<std::atomic<bool>[]>> ended;
        for (int c = 0; c < kCallers; ++c) {
            runs.emplace_back(new std::atomic<int>[std::size_t(parts)]());
            ended.emplace_back(new std::atomic<bool>[std::size_t(parts)]());
        }
        std::atomic<int> unfinishedAtReturn{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c)
            callers.emplace_back([&, c] {
                for (int round = 0; round < 3; ++round) {
                    for (int i = 0; i < parts; ++i)
                        ended[c][i] = false;
                    runOnKeptThreads(std::size_t(parts), [&, c](std::size_t i) {
                        ++runs[c][i];
                        std::this_thread::yield();
                        ended[c][i] = true;
                    });
                    for (int i = 0; i < parts; ++i)
                        if (!ended[c][i])
                            ++unfinishedAtReturn;
                }
            });
        for (std::thread& caller : callers)
            caller.join();
        QCOMPARE(unfinishedAtReturn.load(), 0);
        for (int c = 0; c < kCallers; ++c)
            for (int i = 0; i < parts; ++i)
                QCOMPARE(runs[c][i].load(), 3);
    }

    void partsRunAtOnce() { QVERIFY(partsMeet(64)); }

    // Threads made ahead take the parts of a later batch, which makes the
    // rest it needs itself; made ahead again while they are still there, no
    // more are counted than there are.
    void threadsMadeAheadServeALaterBatch()
    {
        prepareKeptThreads(48);
        prepareKeptThreads(48);
        QVERIFY(partsMeet(96));
        QVERIFY(partsMeet(160));
    }

    void forkedChildAsksWithThreadsOfItsOwn()
    {
        QVERIFY(partsMeet(32)); // threads are kept now
        prepareKeptThreads(64); // and more are being made while the program forks
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(partsMeet(32) ? 0 : 1);
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

QTEST_GUILESS_MAIN(TestKeptThreads)
#include "test_kept_threads.moc"
