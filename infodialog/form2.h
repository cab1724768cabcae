#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QUrl;

namespace kelvo {
class ClickLabel;
class OuterSize;
} // namespace kelvo

// The info dialog: name and version, help text, the options (copy option,
// reveal of move and delete, editing the search paths) and the author's links.
// Never modal. Closing it unloads it: it says so with unloaded() (the main
// window re-reads the search paths then) and is deleted; the next reach loads
// a fresh one. It knows nothing of the main window: what that must hear of, it
// hears through the signals below.
class Form2 : public QWidget {
    Q_OBJECT
public:
    Form2();

    // Runs on every load: narrow width, copy and index options from the store.
    void load();
    // Hands a file, web address or mailto link to the desktop; does not wait.
    bool ShellExec(const QUrl& target);

    int outerWidthTwips() const;

    // The copy option, as "Copy Button" shows it.
    bool copyOptionOn() const;
    // Sets the copy option as a click on the box does: stored, and announced
    // by copyOptionChanged when it changes.
    void setCopyOption(bool on);
    // What "Suchpfade ändern" does: the list in use opened in the editor.
    void editSearchPaths();

    // The help text as the box starts with it, every line ended by CR LF.
    static QString helpText();
    static QString homePage();
    static QString mailAddress();

    QLabel* Label1;             // the name and version, "Kelvo 6.1"
    QLabel* Label6;             // "Details:", the help text's heading
    QPlainTextEdit* Text1;      // the help text and terms of use
    QGroupBox* Frame1;          // "Optionen"
    QCheckBox* Check1;          // "Copy Button": the copy option, stored at once
    QCheckBox* Check2;          // "Suchindex": searches answer from a search index, stored at once
    QPushButton* Command1;      // "Löschfunktion aktivieren": shows move and delete
    QPushButton* cmd_path;      // "Suchpfade ändern": opens the list in use in the editor
    QLabel* lbl_listfile;       // the file of the search paths in use
    QLabel* Image4;             // the monogram, shown with the author's links
    QLabel* Image5;             // the dimension logo
    kelvo::ClickLabel* Label11; // the author's mail address, a link
    kelvo::ClickLabel* Label10; // the author's home page, a link
    kelvo::ClickLabel* Label3;  // the author and date; a click shows the author's links
    QPushButton* cmd_EXIT;      // "ok": closes the dialog
    QLabel* Image1;             // the author's portrait, shown with the links

signals:
    // The copy option changed to on or off; it is stored already.
    void copyOptionChanged(bool on);
    // "Löschfunktion aktivieren" was pressed: move and delete are to be shown.
    void moveAndDeleteRevealed();
    // The dialog is being closed; it is deleted afterwards.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildOptionsFrame();
    void storeCopyOption(bool on);
    void storeIndexOption(bool on);
    void revealMoveAndDelete();
    void showListFile();
    void showAuthor();

    kelvo::OuterSize* m_outerSize;
    bool m_unloaded = false;
};
