#pragma once
// A question to the file system asked on a thread of its own, so that a share
// that no longer answers holds that thread and never the caller. The caller
// waits for the answer at most until a time limit, or has it handed over when
// it comes. The thread is never joined: it ends when the share answers at last
// (or with the program), and its answer is dropped when nobody waits for it.
//
// The question runs on another thread: it must take what it needs by value.

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvo {

// How long the window waits for a share before it counts as not answering.
inline constexpr std::chrono::milliseconds kShareAnswerTime{300};

// What the window says of a share that has not answered within that time.
inline const QString kShareSilent = QStringLiteral("Freigabe antwortet nicht !");

// Runs work on a thread of its own, left to itself. Where the system has no
// thread to give, work runs here: the only way left to answer.
void runAside(std::function<void()> work);

template <typename T>
class TimedQuestion {
public:
    explicit TimedQuestion(std::function<T()> ask)
        : m_state(std::make_shared<State>())
    {
        runAside([state = m_state, ask = std::move(ask)] {
            T answer = ask();
            const std::lock_guard lock(state->mutex);
            state->answer = std::move(answer);
            state->answered.notify_all();
            if (state->receiver && !state->dropped)
                state->post(state);
        });
    }
    // Drops the answer and whatever would still receive it.
    ~TimedQuestion()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->dropped = true;
        m_state->receiver = nullptr;
        m_state->done = nullptr;
    }
    TimedQuestion(const TimedQuestion&) = delete;
    TimedQuestion& operator=(const TimedQuestion&) = delete;

    // The answer, or empty when it has not come within allowed.
    std::optional<T> answer(std::chrono::milliseconds allowed) const
    {
        std::unique_lock lock(m_state->mutex);
        m_state->answered.wait_for(lock, allowed, [this] { return m_state->answer.has_value(); });
        return m_state->answer;
    }

    // done gets the answer on receiver's thread when it comes (at once when it
    // is there), unless the question is gone by then. The receiver must
    // outlive the question (a question held by the receiver does).
    void whenAnswered(QObject* receiver, std::function<void(const T&)> done)
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->receiver = receiver;
        m_state->done = std::move(done);
        if (m_state->answer)
            m_state->post(m_state);
    }

private:
    // Shared by the question and its thread, which may outlive it.
    struct State {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<T> answer;
        bool dropped = false;
        QObject* receiver = nullptr;
        std::function<void(const T&)> done;

        // Under the lock, so that the receiver is still there: hands the
        // answer to its thread, where the question may be dropped meanwhile.
        void post(const std::shared_ptr<State>& self)
        {
            QMetaObject::invokeMethod(
                receiver,
                [self] {
                    std::function<void(const T&)> deliver;
                    {
                        const std::lock_guard lock(self->mutex);
                        if (self->dropped)
                            return;
                        deliver = self->done;
                    }
                    deliver(*self->answer);
                },
                Qt::QueuedConnection);
        }
    };
    std::shared_ptr<State> m_state;
};

// ask's answer if it comes within allowed; empty otherwise, the question left
// behind on its thread.
template <typename T>
std::optional<T> askWithin(std::chrono::milliseconds allowed, std::function<T()> ask)
{
    const TimedQuestion<T> question(std::move(ask));
    return question.answer(allowed);
}

} // namespace kelvo
