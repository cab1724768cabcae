#pragma once
// A label or picture that answers clicks, as the windows' labels, links and
// image buttons do. A click is a press and release of the left button on it.

#include <QLabel>
#include <QMouseEvent>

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
        pressed_ = e->button() == Qt::LeftButton;
        QLabel::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        pressed_ = false;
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
    bool pressed_ = false;
};
