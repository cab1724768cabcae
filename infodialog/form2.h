#pragma once

#include "widgets/twips.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QUrl;

namespace kelvo {
class ClickLabel;
}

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

    // Runs on every load: narrow width, copy option from the store.
    void load();
    // Hands a file, web address or mailto link to the desktop; does not wait.
    bool ShellExec(const QUrl& target);

    int outerWidthTwips() const;

    // The help text as the box starts with it, every line ended by CR LF.
    static QString helpText();
    static QString homePage();
    static QString mailAddress();

    QLabel* Label1;
    QLabel* Label6;
    QPlainTextEdit* Text1;
    QGroupBox* Frame1;
    QCheckBox* Check1;
    QPushButton* Command1;
    QPushButton* cmd_path;
    QLabel* Image4;
    QLabel* Image5;
    kelvo::ClickLabel* Label11;
    kelvo::ClickLabel* Label10;
    kelvo::ClickLabel* Label3;
    QPushButton* cmd_EXIT;
    QLabel* Image1;

signals:
    // The copy option changed to on or off; it is stored already.
    void copyOptionChanged(bool on);
    // "Löschfunktion aktivieren" was pressed: move and delete are to be shown.
    void moveAndDeleteRevealed();
    // The dialog is being closed; it is deleted afterwards.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildOptionsFrame();
    void storeCopyOption(bool on);
    void revealMoveAndDelete();
    void editSearchPaths();
    void showAuthor();

    kelvo::OuterSize m_outerSize;
    bool m_unloaded = false;
};
