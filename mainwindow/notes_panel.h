#pragma once
// The notes panel: the button that brings the notes into view and takes them
// out again, clearing them, and taking the selected hits and, by a
// double-click on the base name, the current hit's base name into them. The
// rules of the texts and widths are in notes.h.

#include <QObject>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace kelvo {

class ClickLabel;
class HitList;
class OuterSize;
struct CurrentHit;

class NotesPanel : public QObject {
    Q_OBJECT
public:
    // Form1's controls of the panel, the hit list whose selection it takes in
    // and the base name that is double-clicked, under their names there.
    struct Controls {
        QPushButton* Command6;
        QPushButton* Command7;
        ClickLabel* img_putlisttoinfo;
        QPlainTextEdit* Text1;
        const HitList* List1;
        ClickLabel* Label8;
    };
    // windowSize: the main window's, which the notes button widens and narrows.
    NotesPanel(const Controls& controls, const CurrentHit& currentHit, OuterSize& windowSize, QObject* parent);

    // The notes with CR LF between lines, as stored and as the panel works on them.
    QString text() const;
    void setText(const QString& text);

private:
    void widenOrNarrowForNotes();
    void clearNotes();
    void appendSelectedHitsToNotes();
    void appendBaseNameToNotes();

    Controls m_ui;
    const CurrentHit& m_currentHit;
    OuterSize& m_windowSize;
};

} // namespace kelvo
