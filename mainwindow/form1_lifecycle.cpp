// Form1's start-up, its info and exit buttons, and its closing.

#include "mainwindow/form1.h"

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "core/file_services.h"
#include "core/paths.h"
#include "core/stored_options.h"
#include "infodialog/form2.h"
#include "widgets/directory_picker.h"
#include "widgets/widget_look.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

namespace options = kelvo::options;

void Form1::startUp()
{
    loadLogo();
    if (form2_)
        form2_->close();
    readpath();
    restoreSettings();
    outerSize_.setWidthTwips(this, 9735);
    outerSize_.setHeightTwips(this, 6705);
    Label1->setText(List_path->count() > 0 ? List_path->item(0)->text() : QString());
    nSearch = std::make_unique<kelvo::cFindFile>();
    cmdStop->setEnabled(false);
    setDirectoryListFromTarget();
    centreOnScreen();
}

// logo.gif beside the program replaces the built-in picture. One that cannot
// be read as a picture leaves the built-in one, as a missing one does, and so
// does anything but a regular file of a few MB.
void Form1::loadLogo()
{
    const QString path = kelvo::programFile(QStringLiteral("logo.gif"));
    QByteArray bytes;
    if (kelvo::readRegularFile(path, kelvo::kPictureMaxBytes, bytes).outcome != kelvo::FileRead::Complete)
        return;
    const QImage image = QImage::fromData(bytes);
    if (!image.isNull())
        kelvo::setImagePicture(logo, QPixmap::fromImage(image));
}

void Form1::restoreSettings()
{
    Combo1->setEditText(options::read(options::kQuery, QStringLiteral("*")));
    Text2->setText(options::read(options::kTargetDirectory, options::defaultTargetDirectory()));
    setNotesText(options::read(options::kNotes, QStringLiteral("Notizen")));
    // Reaching the check box loads the dialog first, whose load reads the option too.
    QCheckBox* copyOption = form2()->Check1;
    copyOption->setChecked(options::checkValueFromText(options::read(options::kCopyOption, QStringLiteral("0"))));
}

// Otherwise Dir1 stays on the working directory it was created with.
void Form1::setDirectoryListFromTarget()
{
    const QString target = Text2->text();
    if (kelvo::DirExists(target))
        Dir1->setPath(target);
}

void Form1::centreOnScreen()
{
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect outer = frameGeometry();
    outer.moveCenter(where->availableGeometry().center());
    move(outer.topLeft());
}

Form2* Form1::form2()
{
    if (!form2_) {
        auto* dialog = new Form2;
        // Wired before its load, which may already change the copy option.
        connect(dialog, &Form2::copyOptionChanged, Frame1, &QWidget::setVisible);
        connect(dialog, &Form2::moveAndDeleteRevealed, this, [this] {
            Command5->show();
            cmd_move->show();
        });
        connect(dialog, &Form2::unloaded, this, [this, dialog] { form2Unloaded(dialog); });
        form2_ = dialog;
        dialog->load();
    }
    return form2_;
}

void Form1::form2Unloaded(Form2* dialog)
{
    readpath();
    if (form2_ == dialog)
        form2_ = nullptr;
    unloadedForm2_ = dialog;
}

void Form1::showInfoDialog()
{
    Form2* dialog = form2();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void Form1::storeTextSettings()
{
    // One write: the store rewrites its whole file each time, notes and all.
    const bool stored = options::store({{options::kQuery, Combo1->currentText()},
                                        {options::kTargetDirectory, Text2->text()},
                                        {options::kNotes, notesText()}});
    // The notes may be hours of work: say so once, not at each of the two
    // stores that the exit button makes.
    if (!stored && !toldSettingsLost_) {
        toldSettingsLost_ = true;
        kelvo::desktop().message(QStringLiteral("Die Einstellungen können nicht gespeichert werden ! Suchbegriff, "
                                                "Zielverzeichnis und Notizen gehen verloren !"),
                                 kelvo::MessageStyle::Critical);
    }
    emit textSettingsStored();
}

void Form1::closeEvent(QCloseEvent* event)
{
    closing_ = true;
    storeTextSettings();
    if (form2_)
        form2_->close();
    event->accept();
}

void Form1::UnloadAllForms()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const QList<QPointer<QWidget>> guarded(windows.begin(), windows.end());
    for (const QPointer<QWidget>& window : guarded)
        if (window)
            window->close();
}

// The program ends once this handler returns; a search running underneath
// sees isClosing() and returns without going on.
void Form1::exitProgram()
{
    storeTextSettings();
    closing_ = true;
    UnloadAllForms();
    QCoreApplication::quit();
}
