#pragma once
// The stop button on and the busy pointer shown while the window searches one
// search path; both back as they were when it goes, also on a failure.

#include <QApplication>
#include <QPushButton>

namespace kelvo {

// The stop button and the busy pointer for the time of one search path.
class WalkUnderWay {
public:
    explicit WalkUnderWay(QPushButton* stopButton)
        : m_stopButton(stopButton)
    {
        m_stopButton->setEnabled(true);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~WalkUnderWay()
    {
        QApplication::restoreOverrideCursor();
        m_stopButton->setEnabled(false);
    }
    WalkUnderWay(const WalkUnderWay&) = delete;
    WalkUnderWay& operator=(const WalkUnderWay&) = delete;

private:
    QPushButton* m_stopButton;
};

} // namespace kelvo
