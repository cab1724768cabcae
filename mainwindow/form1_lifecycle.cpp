// Form1's start-up, its info and exit buttons, and its closing.

#include "mainwindow/form1.h"

#include "core/cfindfile.h"
#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/paths.h"
#include "infodialog/form2.h"
#include "mainwindow/copy_frame.h"
#include "mainwindow/preview_toggle.h"
#include "mainwindow/search_run.h"
#include "widgets/outer_size.h"
#include "widgets/widget_look.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

using namespace kelvo;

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
    m_outerSize->setWidthTwips(9735);
    m_outerSize->setHeightTwips(6705);
    Label1->setText(List_path->count() > 0 ? List_path->item(0)->text() : QString());
    nSearch = std::make_unique<kelvo::cFindFile>();
    cmdStop->setEnabled(false);
    m_copyFrame->showTargetInPicker();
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
    const WindowSettings::Texts texts = WindowSettings::storedTexts();
    Combo1->setEditText(texts.query);
    Text2->setText(texts.targetDirectory);
    setNotesText(texts.notes);
    // Reaching the dialog loads it first, whose load reads the option too.
    Form2* dialog = form2();
    dialog->setCopyOption(WindowSettings::storedCopyOption());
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

void Form1::showInfoDialog()
{
    Form2* dialog = form2();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void Form1::storeTextSettings() { m_settings.storeTexts({Combo1->currentText(), Text2->text(), notesText()}); }

void Form1::closeEvent(QCloseEvent* event)
{
    m_closing = true;
    storeTextSettings();
    if (m_form2)
        m_form2->close();
    m_previewToggle->closePreview();
    event->accept();
    // A search underneath may wait for a listing that never comes.
    if (m_searchRun->endWithWindow())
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
// returns, and the search, abandoned as the window closed, returns without
// going on.
void Form1::exitProgram()
{
    storeTextSettings();
    m_closing = true;
    UnloadAllForms();
    emit programMustEnd();
    QCoreApplication::quit();
}
