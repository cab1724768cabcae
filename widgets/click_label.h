#pragma once
// A label or picture that answers clicks, as the windows' labels, links and
// image buttons do. A click is a press and release of the left button on it.

#include <QLabel>
#include <QMouseEvent>

namespace kelvo {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        m_pressed = e->button() == Qt::LeftButton;
        QLabel::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        m_pressed = false;
        QLabel::mouseReleaseEvent(e);
        if (click)
            emit clicked();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        QLabel::mouseDoubleClickEvent(e);
        if (e->button() == Qt::LeftButton)
            emit doubleClicked();
    }

private:
    bool m_pressed = false;
};

} // namespace kelvo
