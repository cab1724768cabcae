// A question to the file system asked on a thread of its own: the caller waits
// at most the time allowed, a share that never answers holds only the
// question's thread, and an answer comes to the receiver's thread unless the
// question is gone by then.

#include "core/file_services.h"
#include "core/timed_question.h"
#include "support/hostile_fs.h"
#include "support/threadless_child.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>

using namespace kelvo;
using namespace std::chrono_literals;

class TestTimedQuestion : public QObject {
    Q_OBJECT

private slots:
    void answerWithinTheTimeOrNone();
    void answerComesToTheReceiverAlsoWhenLate();
    void droppedQuestionHandsOverNothing();
    void withoutThreadsTheCallerAsks();
};

// A stat held by a share that never answers gives up in the time allowed;
// one that answers gives its answer.
void TestTimedQuestion::answerWithinTheTimeOrNone()
{
    HostileFs fs({QStringLiteral("hang_stat")});
    SKIP_UNLESS_MOUNTED(fs);
    fs.breakOffAfter(30s);
    const QString silent = fs.path(QStringLiteral("hang"));
    const QString root = fs.path();

    QElapsedTimer took;
    took.start();
    QCOMPARE(askWithin<bool>(200ms, [silent] { return DirExists(silent); }), std::nullopt);
    QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(askWithin<bool>(5s, [root] { return DirExists(root); }), std::optional<bool>(true));
}

void TestTimedQuestion::answerComesToTheReceiverAlsoWhenLate()
{
    QObject receiver;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TimedQuestion<int> question([released] {
        released.wait();
        return 7;
    });
    QCOMPARE(question.answer(50ms), std::nullopt);
    std::optional<int> handed;
    Qt::HANDLE handedOn = nullptr;
    question.whenAnswered(&receiver, [&](const int& answer) {
        handed = answer;
        handedOn = QThread::currentThreadId();
    });
    release.set_value();
    QTRY_COMPARE(handed, std::optional<int>(7));
    QCOMPARE(handedOn, QThread::currentThreadId());
    QCOMPARE(question.answer(0ms), std::optional<int>(7));

    // Asked for after the answer came: handed over all the same.
    std::optional<int> later;
    question.whenAnswered(&receiver, [&](const int& answer) { later = answer; });
    QTRY_COMPARE(later, std::optional<int>(7));
}

void TestTimedQuestion::droppedQuestionHandsOverNothing()
{
    QObject receiver;
    std::promise<void> release;
    std::atomic<bool> answered = false;
    bool handed = false;
    {
        TimedQuestion<int> question([released = release.get_future().share(), &answered] {
            released.wait();
            answered = true;
            return 1;
        });
        question.whenAnswered(&receiver, [&](const int&) { handed = true; });
    }
    release.set_value();
    QTRY_VERIFY(answered.load());
    QTest::qWait(50);
    QVERIFY(!handed);
}

// Where the system gives no thread, the question is asked on the calling
// thread: its answer still comes.
void TestTimedQuestion::withoutThreadsTheCallerAsks()
{
    const int verdict = runWithoutThreads([] {
        const std::optional<int> answer = askWithin<int>(10ms, [] { return 5; });
        return answer == 5 ? 0 : 1;
    });
    if (verdict == kThreadsNotLimited)
        QSKIP("the child could still start threads");
    QCOMPARE(verdict, 0);
}

QTEST_GUILESS_MAIN(TestTimedQuestion)
#include "test_timed_question.moc"
