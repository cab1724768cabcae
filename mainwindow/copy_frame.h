#pragma once
// The copy frame: the target directory with its directory picker, and copy,
// move and delete of hits. The operations themselves are in
// core/file_operations.cpp; they run to their end without letting window
// events through.

#include <QObject>

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kelvo {

class ClickLabel;
class DirectoryList;
class DirectoryPicker;
class DriveList;
class HitList;
struct CurrentHit;

class CopyFrame : public QObject {
    Q_OBJECT
public:
    // Form1's controls of the frame and of the picker, under their names there.
    struct Controls {
        QGroupBox* Frame1;
        QPushButton* Command8;
        QPushButton* cmd_move;
        QPushButton* Command5;
        QLineEdit* Text2;
        QPushButton* cmd_path;
        QFrame* Frame2;
        ClickLabel* lbl_exit;
        DriveList* Drive1;
        DirectoryList* Dir1;
        QPushButton* cmd_ok;
    };
    // Copy takes the hits selected in the list, move those and the current
    // hit, delete the current hit alone.
    CopyFrame(const Controls& controls, const HitList* hits, const CurrentHit& currentHit, QObject* parent);

    // A hit was clicked: copy, the target and its picker button show, and the
    // frame itself while the copy option is on.
    void showForHit(bool copyOptionOn);
    // The copy option was changed: the frame shows or hides at once.
    void followCopyOption(bool on);
    // Move and delete show from now on, whenever the frame does.
    void revealMoveAndDelete();
    // The picker's directory list on the target directory. Otherwise Dir1
    // stays on the working directory it was created with. A target on a share
    // that does not answer in time counts as missing, so that it cannot keep
    // the window from appearing.
    void showTargetInPicker();

private:
    void showDirectoryPicker();
    void closeDirectoryPicker();
    void takePickedDirectory();
    void copySelectedHits();
    void moveCurrentHit();
    void deleteCurrentHit();
    // Text2 ended with the separator, as copy and move use it and leave it.
    QString completedTargetDirectory();

    Controls m_ui;
    const HitList* m_hits;
    const CurrentHit& m_currentHit;
    DirectoryPicker* m_picker;
};

} // namespace kelvo
