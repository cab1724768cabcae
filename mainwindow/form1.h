#pragma once

#include "mainwindow/window_settings.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class Form2;

namespace kelvo {
class ClickLabel;
class CopyFrame;
class DirectoryList;
class DriveList;
class HitDetails;
class HitList;
class NotesPanel;
class OuterSize;
class PreviewToggle;
class QueryEntry;
class SearchPathList;
class SearchRunPanel;
class SearchSources;
class cFindFile;
} // namespace kelvo

// The main window: query box, hit list, details of the current hit, copy frame,
// directory picker, notes panel and search-path list. Every control is a member
// under its own name, which is also its objectName; places are laid out in
// twips and never follow the window's size. Each feature is an object of its
// own that wires and handles its controls; the window owns the features and
// connects them, and they never call each other.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Refills List_path from the list in use: the user's own suchpfad.txt, else
    // the one beside the program. A missing list is created empty (the user's
    // own where the program directory is not the user's), the user is told to
    // fill it in, and it is opened for editing.
    void readpath();
    // The info dialog, created hidden and loaded when it is not loaded.
    Form2* form2();
    // Closes every window the application holds, this one included.
    void UnloadAllForms();
    // Waits until the search indexes of the live walks so far are stored.
    void finishIndexStores();

    // Set once the window is being closed.
    bool isClosing() const { return m_closing; }

    // The window's outer size in twips; a width that is set reads back the same.
    int outerWidthTwips() const;
    int outerHeightTwips() const;
    void setOuterWidthTwips(int twips);
    void setOuterHeightTwips(int twips);

    // The notes with CR LF between lines, as stored and as the notes panel works on them.
    QString notesText() const;
    void setNotesText(const QString& text);

    // Query area (built in form1.cpp, handled by QueryEntry and SearchRunPanel)
    QLabel* Label4;         // the title "Kelvo"
    QLabel* Label2;         // "Dokumentenbezeichnung", the query box's heading
    QPushButton* cmd_paste; // "paste": the clipboard's text into the query box
    QComboBox* Combo1;      // the query box, its list the queries searched in this run
    QPushButton* Command3;  // "Suche starten": searches every search path
    QPushButton* cmdStop;   // stops a search under way; enabled while one runs

    // Hit area (HitDetails)
    QLabel* logo;              // the picture shown until the first search
    kelvo::HitList* List1;     // the hit list, extended multiple selection
    QLabel* lbl_filetime;      // the current hit's file date
    QLabel* Label10;           // the current hit's type ("Datentyp: ...")
    kelvo::ClickLabel* Label8; // the current hit's base name; a double-click notes it
    QPushButton* Command1;     // "aufrufen": opens the current hit
    QLabel* Label9;            // the current hit's extension; hidden, never read back
    QLabel* Label3;            // the current hit; hidden, never read back

    // Copy frame and its children (CopyFrame)
    QGroupBox* Frame1;     // "Kopierfunktion aktiv", shown while the copy option is on
    QPushButton* Command8; // "copy": the selected hits into the target directory
    QPushButton* cmd_move; // "move": the current hit into the target directory
    QPushButton* Command5; // "delete": the current hit, without asking
    QLineEdit* Text2;      // the target directory
    QPushButton* cmd_path; // ">>": opens the directory picker

    // Directory picker and its children (CopyFrame)
    QFrame* Frame2;              // the picker panel, without a border of its own
    QLabel* Label15;             // "Verzeichnis festlegen :"
    kelvo::ClickLabel* lbl_exit; // "X": closes the picker
    kelvo::DriveList* Drive1;    // the drives: the mounted volumes
    kelvo::DirectoryList* Dir1;  // the directory list of the chosen drive
    QFrame* Line1;               // Line1 to Line4 draw the picker's border
    QFrame* Line2;
    QFrame* Line3;
    QFrame* Line4;
    QPushButton* cmd_ok; // "ok": the chosen directory becomes the target directory

    // Right-hand buttons (form1_lifecycle.cpp, NotesPanel)
    QPushButton* Command2; // opens the info dialog
    QPushButton* Command6; // "Notizen": widens the window to the notes or narrows it again
    QPushButton* Command4; // exit: stores the settings and ends the program

    // Status area (SearchRunPanel)
    QLabel* Label7;    // "Treffer:", shown after the first search
    QLabel* Label6;    // the hit count of the last search
    QLabel* Label5;    // "Suchverzeichnis:"
    QLabel* Label1;    // the search path: the first after start-up, the one being searched
    QLabel* lbl_index; // with "Suchindex" on, after a search: the oldest index that answered (SearchSources)

    // Search-path list (SearchPathList)
    QLabel* Label16;        // "aktuelle Suchpfade:"
    QListWidget* List_path; // the search paths in the order of suchpfad.txt

    // Notes panel (NotesPanel)
    QLabel* Label14;                      // "Notizen", the panel's heading
    kelvo::ClickLabel* img_putlisttoinfo; // takes the selected hits into the notes
    QPushButton* Command7;                // "Liste löschen": clears the notes
    QPlainTextEdit* Text1;                // the notes

    // The one finder, created at start-up and kept for the window's life.
    std::unique_ptr<kelvo::cFindFile> nSearch;
    // Set by the stop button, reset at the start of each search run.
    bool StopRequested = false;

signals:
    // The settings are stored and the program must end now, without waiting
    // for a search: its threads may be blocked on a server that never answers.
    // Raised by the exit button, and by closing the window during a search.
    void programMustEnd();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildQueryArea();
    void buildHitArea();
    void buildCopyFrame();
    void buildDirectoryPicker();
    void buildRightHandButtons();
    void buildStatusArea();
    void buildSearchPathList();
    void buildNotesPanel();

    // The features made and connected, and the info dialog (form1_features.cpp)
    void makeFeatures();
    void connectFeatures();
    void form2Unloaded(Form2* dialog);
    // Searches every search path for the query, returning once the run has
    // ended. liveWalk (Shift held): no path answered from an index.
    void SearchAllPaths(bool liveWalk = false);

    // Start-up, the info and exit buttons and closing (form1_lifecycle.cpp)
    void connectInfoAndExitButtons();
    void startUp();
    void loadLogo();
    void restoreSettings();
    void centreOnScreen();
    void storeTextSettings();

    void showInfoDialog();
    void exitProgram();

    QPointer<Form2> m_form2;
    QPointer<Form2> m_unloadedForm2; // closed, its deletion still pending
    bool m_closing = false;
    kelvo::WindowSettings m_settings;

    // The features, one file each, named after the class.
    kelvo::OuterSize* m_outerSize = nullptr;
    kelvo::HitDetails* m_hitDetails = nullptr; // holds the current hit
    kelvo::CopyFrame* m_copyFrame = nullptr;
    kelvo::NotesPanel* m_notesPanel = nullptr;
    kelvo::PreviewToggle* m_previewToggle = nullptr;
    kelvo::SearchPathList* m_searchPathList = nullptr;
    kelvo::QueryEntry* m_queryEntry = nullptr;
    kelvo::SearchSources* m_searchSources = nullptr;
    kelvo::SearchRunPanel* m_searchRun = nullptr;
};
