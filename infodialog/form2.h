#pragma once

#include "mainwindow/twips.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QUrl;

class Form1;

// The info dialog, so far with the options the main window's start-up needs:
// the copy option and editing the search paths. Never modal. Closing it unloads it: the main window re-reads the search
// paths and the dialog is deleted; the next reach loads a fresh one.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(Form1& mainWindow);

    // Runs on every load: narrow width, copy option from the store.
    void load();
    // Hands a file, web address or mailto link to the desktop; does not wait.
    bool ShellExec(const QUrl& target);

    int outerWidthTwips() const;

    QGroupBox* Frame1;
    QCheckBox* Check1;
    QPushButton* cmd_path;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildOptionsFrame();
    void copyOptionChanged(bool on);
    void editSearchPaths();

    Form1& form1_;
    kelvo::OuterSize outerSize_;
    bool unloaded_ = false;
};
