#pragma once

#include <QFrame>
#include <QPointer>

class QTimer;

// The no-hit notice: a small pale-yellow panel without a title bar that tells
// the user a search found nothing. It closes itself four seconds after it
// opened, or at once at a click anywhere in it or at a typed character.
// A tool window, so it takes no button in the taskbar.
class frmSplash : public QFrame {
    Q_OBJECT
public:
    // Opens the notice, or, while one is open, only brings it to the front:
    // a notice shown twice still closes four seconds after its first showing.
    // indexLine, when given, says that a search index answered: a line of its
    // own above the closing hint, the notice that much taller.
    static frmSplash* showNotice(const QString& indexLine = {});
    // The open notice, or null.
    static frmSplash* openNotice();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit frmSplash(const QString& indexLine);
    void addLabel(const char* name, const QRect& twips, const QString& text, bool bold);
    void centreOnScreen();
    void dismiss();

    QTimer* Timer1; // closes the notice four seconds after it opened
    static QPointer<frmSplash> m_notice;
};
