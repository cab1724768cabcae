#pragma once

#include "widgets/twips.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class Form2;

namespace kelvo {
class ClickLabel;
class DirectoryList;
class DirectoryPicker;
class DriveList;
class HitList;
class cFindFile;
} // namespace kelvo

// The main window: query box, hit list, details of the current hit, copy frame,
// directory picker, notes panel and search-path list. Every control is a member
// under its own name, which is also its objectName; places are laid out in
// twips and never follow the window's size.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Refills List_path from suchpfad.txt beside the program; a missing file is
    // created empty, the user is told to fill it in, and it is opened for editing.
    void readpath();
    // The info dialog, created hidden and loaded when it is not loaded.
    Form2* form2();
    // Closes every window the application holds, this one included.
    void UnloadAllForms();

    // Set once the window is being closed: a search running in a nested event
    // loop checks it and returns without touching the window further.
    bool isClosing() const { return m_closing; }

    // The window's outer size in twips; a width that is set reads back the same.
    int outerWidthTwips() const;
    int outerHeightTwips() const;
    void setOuterWidthTwips(int twips);
    void setOuterHeightTwips(int twips);

    // The notes with CR LF between lines, as stored and as the notes panel works on them.
    QString notesText() const;
    void setNotesText(const QString& text);

    // Query area
    QLabel* Label4;
    QLabel* Label2;
    QPushButton* cmd_paste;
    QComboBox* Combo1;
    QPushButton* Command3;
    QPushButton* cmdStop;

    // Hit area
    QLabel* logo;
    kelvo::HitList* List1;
    QLabel* lbl_filetime;
    QLabel* Label10;
    kelvo::ClickLabel* Label8;
    QPushButton* Command1;
    QLabel* Label9;
    QLabel* Label3;

    // Copy frame and its children
    QGroupBox* Frame1;
    QPushButton* Command8;
    QPushButton* cmd_move;
    QPushButton* Command5;
    QLineEdit* Text2;
    QPushButton* cmd_path;

    // Directory picker and its children
    QFrame* Frame2;
    QLabel* Label15;
    kelvo::ClickLabel* lbl_exit;
    kelvo::DriveList* Drive1;
    kelvo::DirectoryList* Dir1;
    QFrame* Line1;
    QFrame* Line2;
    QFrame* Line3;
    QFrame* Line4;
    QPushButton* cmd_ok;

    // Right-hand buttons
    QPushButton* Command2;
    QPushButton* Command6;
    QPushButton* Command4;

    // Status area
    QLabel* Label7;
    QLabel* Label6;
    QLabel* Label5;
    QLabel* Label1;

    // Search-path list
    QLabel* Label16;
    QListWidget* List_path;

    // Notes panel
    QLabel* Label14;
    kelvo::ClickLabel* img_putlisttoinfo;
    QPushButton* Command7;
    QPlainTextEdit* Text1;

    // The one finder, created at start-up and kept for the window's life.
    std::unique_ptr<kelvo::cFindFile> nSearch;
    // Set by the stop button, reset at the start of each search run.
    bool StopRequested = false;

signals:
    // After the query, target directory and notes have been written to the store.
    void textSettingsStored();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildQueryArea();
    void buildHitArea();
    void buildCopyFrame();
    void buildDirectoryPicker();
    void buildRightHandButtons();
    void buildStatusArea();
    void buildSearchPathList();
    void buildNotesPanel();

    // Start-up, the info and exit buttons and closing (form1_lifecycle.cpp)
    void connectInfoAndExitButtons();
    void startUp();
    void loadLogo();
    void restoreSettings();
    void centreOnScreen();
    void setDirectoryListFromTarget();
    void storeTextSettings();

    void showInfoDialog();
    void exitProgram();
    void form2Unloaded(Form2* dialog);

    // The search run (search_run.cpp)
    void connectSearchRun();
    void SearchAllPaths();
    bool walkSearchPath(int index);
    void showHitCount();
    void addHit(const QString& sFilename, const QString& sFilePath);
    void answerStopQuestion(bool& Cancel);
    void requestStop();
    bool m_searchRunning = false;

    // The query box (query_entry.cpp)
    void connectQueryEntry();
    void searchButtonClicked();
    bool queryKeyPressed(const QKeyEvent& key);
    void pasteIntoQuery();
    void startSearch();
    void cleanHitList();

    QPointer<Form2> m_form2;
    QPointer<Form2> m_unloadedForm2; // closed, its deletion still pending
    bool m_closing = false;
    bool m_toldSettingsLost = false;
    kelvo::OuterSize m_outerSize;

    // The current hit's details and opening (hit_details.cpp)
    void connectHitDetails();
    void showHitDetails();
    void openHitFromList();
    void openCurrentHit();

    // The copy frame and its directory picker (copy_frame.cpp)
    void connectCopyFrame();
    void showDirectoryPicker();
    void closeDirectoryPicker();
    void takePickedDirectory();
    void copySelectedHits();
    void moveCurrentHit();
    void deleteCurrentHit();
    // Text2 ended with the separator, as copy and move use it and leave it.
    QString completedTargetDirectory();

    // The notes panel (notes_panel.cpp)
    void connectNotesPanel();
    void widenOrNarrowForNotes();
    void clearNotes();
    void appendSelectedHitsToNotes();
    void appendBaseNameToNotes();

    kelvo::DirectoryPicker* m_picker = nullptr;
};
