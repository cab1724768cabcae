#pragma once
// The current hit and its details: a click on a hit, or the keys moving to
// one, makes it current and shows its date, type and base name; a double-click
// or "aufrufen" opens it with the desktop's program for its type.

#include "mainwindow/current_hit.h"

#include "core/timed_question.h"

#include <QObject>

#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace kelvo {

// What lbl_filetime says of a hit whose file is gone.
inline const QString kHitFileNotFound = QStringLiteral("Datei nicht gefunden");

class ClickLabel;
class HitList;

class HitDetails : public QObject {
    Q_OBJECT
public:
    // Form1's controls that show the hit, under their names there.
    struct Controls {
        HitList* List1;
        QLabel* lbl_filetime;
        QLabel* Label10;
        ClickLabel* Label8;
        QPushButton* Command1;
        QLabel* Label9;
        QLabel* Label3;
    };
    HitDetails(const Controls& controls, QObject* parent);

    // The one current hit, held here and handed to the features that act on
    // it. Label3 and Label9 show it as the window was designed; nothing reads
    // it back from them.
    const CurrentHit& currentHit() const { return m_hit; }

signals:
    // A click made a hit current; its details show, all but its date, which
    // is asked for after this and shown when it comes.
    void detailsShown();
    // A click, the keys or a double-click made a hit current.
    void currentHitChanged();
    // The date asked for after a click found the current hit's file gone.
    void currentHitGone();

private:
    void showHitDetails();
    void openHitFromList();
    void openCurrentHit();
    void makeCurrent(const QString& hit);
    void askForTheDate();

    Controls m_ui;
    CurrentHit m_hit;
    // The date of the hit clicked last, asked on a thread of its own; the
    // answer for a hit clicked before is dropped with its question.
    std::unique_ptr<TimedQuestion<QString>> m_dateQuestion;
    QTimer* m_dateLate;
};

} // namespace kelvo
