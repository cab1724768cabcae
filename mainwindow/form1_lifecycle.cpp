// Form1's start-up, its info and exit buttons, and its closing.

#include "mainwindow/form1.h"

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "core/file_services.h"
#include "core/folder_names.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "core/stored_options.h"
#include "infodialog/form2.h"
#include "preview/preview_window.h"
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

using namespace kelvo;

namespace options = kelvo::options;

void Form1::connectInfoAndExitButtons()
{
    connect(Command2, &QPushButton::clicked, this, &Form1::showInfoDialog);
    connect(Command4, &QPushButton::clicked, this, &Form1::exitProgram);
}

void Form1::startUp()
{
    loadLogo();
    if (m_form2)
        m_form2->close();
    readpath();
    restoreSettings();
    m_outerSize.setWidthTwips(this, 9735);
    m_outerSize.setHeightTwips(this, 6705);
    Label1->setText(List_path->count() > 0 ? List_path->item(0)->text() : QString());
    nSearch = std::make_unique<kelvo::cFindFile>();
    cmdStop->setEnabled(false);
    setDirectoryListFromTarget();
    centreOnScreen();
}

// logo.gif beside the program replaces the built-in picture. One that cannot
// be read as a picture leaves the built-in one, as a missing one does, and so
// does anything but a regular file of a few MB, which is said.
void Form1::loadLogo()
{
    const QString path = kelvo::programFile(QStringLiteral("logo.gif"));
    QByteArray bytes;
    const kelvo::FileRead read = kelvo::readRegularFile(path, kelvo::kPictureMaxBytes, bytes);
    const QString name = QStringLiteral("Die Datei ") + kelvo::displayName(path);
    if (read.outcome == kelvo::FileRead::NotRegular)
        kelvo::desktop().message(name + QStringLiteral(" ist keine gewöhnliche Datei !"),
                                 kelvo::MessageStyle::Critical);
    if (read.outcome == kelvo::FileRead::TooLarge)
        kelvo::desktop().message(name + QStringLiteral(" ist zu groß !"), kelvo::MessageStyle::Critical);
    if (read.outcome != kelvo::FileRead::Complete)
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

// Otherwise Dir1 stays on the working directory it was created with. A target
// on a share that does not answer in time counts as missing, so that it cannot
// keep the window from appearing.
void Form1::setDirectoryListFromTarget()
{
    const QString target = kelvo::withHomeExpanded(Text2->text());
    if (kelvo::dirExistsWithin(target, kelvo::kFolderAnswerTime))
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
    if (!m_form2) {
        auto* dialog = new Form2;
        // Wired before its load, which may already change the copy option.
        connect(dialog, &Form2::copyOptionChanged, Frame1, &QWidget::setVisible);
        connect(dialog, &Form2::moveAndDeleteRevealed, this, [this] {
            Command5->show();
            cmd_move->show();
        });
        connect(dialog, &Form2::unloaded, this, [this, dialog] { form2Unloaded(dialog); });
        m_form2 = dialog;
        dialog->load();
    }
    return m_form2;
}

void Form1::form2Unloaded(Form2* dialog)
{
    readpath();
    if (m_form2 == dialog)
        m_form2 = nullptr;
    m_unloadedForm2 = dialog;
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
    if (!stored && !m_toldSettingsLost) {
        m_toldSettingsLost = true;
        kelvo::desktop().message(QStringLiteral("Die Einstellungen können nicht gespeichert werden ! Suchbegriff, "
                                                "Zielverzeichnis und Notizen gehen verloren !"),
                                 kelvo::MessageStyle::Critical);
    }
}

void Form1::closeEvent(QCloseEvent* event)
{
    m_closing = true;
    storeTextSettings();
    if (m_form2)
        m_form2->close();
    // Its place and size are stored as it closes.
    if (m_preview)
        m_preview->close();
    event->accept();
    // A search underneath may wait for a listing that never comes.
    if (m_searchRunning)
        emit programMustEnd();
}

void Form1::UnloadAllForms()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const QList<QPointer<QWidget>> guarded(windows.begin(), windows.end());
    for (const QPointer<QWidget>& window : guarded)
        if (window)
            window->close();
}

// The program ends at once, a search running underneath included. Where
// nothing ends the process on programMustEnd, it ends once this handler
// returns, and the search sees isClosing() and returns without going on.
void Form1::exitProgram()
{
    storeTextSettings();
    m_closing = true;
    UnloadAllForms();
    emit programMustEnd();
    QCoreApplication::quit();
}
