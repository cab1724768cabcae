#pragma once
// A window's outer size in twips: its frame geometry. A size that is set reads
// back the same, so width comparisons can be exact. Both windows keep their
// outer size through this one helper, which watches the window's own move and
// resize events.

#include <QObject>
#include <QSize>

class QWidget;

namespace kelvo {

// A window that has not been shown yet has no frame, so a size set then is set
// again once its frame is known, unless the client size was changed in between
// (by the user, or by maximizing). Setting one side leaves the other as it is:
// a height the user chose stays when the width is set, and the other way round.
class OuterSize : public QObject {
public:
    // A child of the window, living as long as it.
    explicit OuterSize(QWidget* window);

    QWidget* window() const { return m_window; }
    int widthTwips() const;
    int heightTwips() const;
    void setWidthTwips(int twips);
    void setHeightTwips(int twips);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frameMayHaveChanged();
    void apply();

    QWidget* m_window;
    int m_outerWidth = 0; // pixels; 0: the side as the window has it
    int m_outerHeight = 0;
    QSize m_clientSet;
    QSize m_frameAtSet;
};

} // namespace kelvo
