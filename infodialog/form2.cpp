// Form2, the info dialog: about box, help page and options panel in one.

#include "infodialog/form2.h"

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/search_list_files.h"
#include "core/stored_options.h"
#include "resources/pictures.h"
#include "widgets/click_label.h"
#include "widgets/controls.h"
#include "widgets/outer_size.h"
#include "widgets/widget_look.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

using namespace kelvo;

namespace options = kelvo::options;

namespace {

// Each entry is one line in the text box, which does not wrap, so a long entry makes the box
// scroll sideways. An empty entry gives a blank line, as ahead of the terms of use.
const char* const kHelpLines[] = {
    "Dieses Programm dient zur schnellen Suche von ",
    "Zeichnungsdateien und anderen Dokumenten an fest eingestellten Such-Orten. ",
    "Die gefundene Datei kann entweder mit einem ",
    "Doppelklick aus dem Listenfeld heraus oder mit einem ",
    "einfachen Klick auf den Knopf \"diese Zeichnung ",
    "anzeigen\" betrachtet werden. Es wird dann das ",
    "entsprechende Betrachtungsprogramm gestartet.Um ",
    "nach einer Zeichnung zu suchen geben Sie bitte ",
    "zuerst im Feld \"Zeichnungsnummer\" die gesuchte ",
    "Nummer oder einen Teil der Nummer ein.",
    "Ein Eingabetext könnte beispielsweise 387-123-05 ",
    "oder 387-123 lauten.",
    "Führt diese Eingabe nicht zum Erfolg, so ist es auch ",
    "möglich, daß die Datei unter der Bezeichnung ",
    "387_123_05 abgelegt ist.",
    "Dabei kann auch auf die Verwendung des Platzhalters ",
    "\"?\" zurückgegriffen werden, also z.B. 387?123?05. ",
    "Ebenso ist es möglich z.B. mit dem Platzhalter \"*\" in ",
    "folgender Weise zu suchen: \"*123\".",
    "Ein Doppelklick auf den Zeichnungsnamen unter dem ",
    "Listenfeld übernimmt den Zeichnungsnamen in ein ",
    "Notizfeld. Dort können die Nummern über das ",
    "Kontextmenü der rechten Maustaste weiterverarbeitet ",
    "werden.",
    // Our terms of use.
    "",
    "Nutzungsbedingungen: Die Benutzung dieses ",
    "Programms geschieht auf eigene Gefahr. Es wird ",
    "ohne Gewähr für die Vollständigkeit der ",
    "Suchergebnisse bereitgestellt. Für Schäden, ",
    "insbesondere für verlorene, verschobene oder ",
    "gelöschte Dateien, wird keine Haftung übernommen.",
};

const QColor kLinkText(0x00, 0x00, 0xFF);
// Also used for the name of the list file in the options frame.
const QColor kAuthorText(0x80, 0x80, 0x80);

QLabel* image(QWidget* parent, const char* name, const QString& pictureName, int left, int top, int width, int height)
{
    auto* i = makeControl<QLabel>(parent, name, left, top, width, height);
    kelvo::setImagePicture(i, kelvo::picture(pictureName));
    return i;
}

// Gives the label only the look of a link; the caller must connect clicked to make it open
// something.
ClickLabel* link(QWidget* parent, const char* name, const QString& caption, const QString& pointerName, int left,
                 int top, int width, int height)
{
    auto* l = label<ClickLabel>(parent, name, caption, left, top, width, height);
    l->setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25, false, true));
    kelvo::setTextColour(l, kLinkText);
    l->setCursor(kelvo::pointer(pointerName, {1, 1}));
    return l;
}

} // namespace

// Ends every line with CR LF, the last one included. The entries are decoded as UTF-8, so the
// umlauts depend on this source being stored that way.
QString Form2::helpText()
{
    QString text;
    for (const char* line : kHelpLines)
        text += QString::fromUtf8(line) + QLatin1String("\r\n");
    return text;
}

QString Form2::homePage() { return QStringLiteral("https://example.org/kelvo"); }
QString Form2::mailAddress() { return QStringLiteral("kelvo@example.org"); }

// Builds the controls with fixed initial values only. What depends on stored options, the list
// file or the administrator's settings comes in with load(), which has to run afterwards.
Form2::Form2()
    : QWidget(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_outerSize(new kelvo::OuterSize(this))
{
    setObjectName(QStringLiteral("Form2"));
    // Closing also deletes the dialog, so it must be created with new, and whoever keeps a pointer
    // to it has to let go when unloaded is emitted.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("INFO"));
    setWindowIcon(kelvo::programIcon());
    setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25));
    setFixedSize(kelvo::twipsToPixels(6795), kelvo::twipsToPixels(6540));

    Label1 = label(this, "Label1", QStringLiteral("Kelvo 6.1"), 120, 120, 1335, 375);
    Label1->setFont(namedFont(QStringLiteral("MS Sans Serif"), 12, true));
    Label6 = label(this, "Label6", QStringLiteral("Details:"), 120, 480, 855, 255);

    Text1 = makeControl<QPlainTextEdit>(this, "Text1", 120, 720, 4215, 1695);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each line of the help as written, whatever face stands in for the
    // named one; the longest lines scroll.
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next control instead of typing a tab into the text.
    Text1->setTabChangesFocus(true);
    QString shown = helpText();
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Text1->setPlainText(shown);

    // Has to come before the tab order is set below, which needs Check1, cmd_path and Command1 to
    // exist.
    buildOptionsFrame();

    Label3 = label<ClickLabel>(this, "Label3", QStringLiteral("Kelvo-Team, 12.03.2024"), 120, 6000, 2055, 255);
    kelvo::setTextColour(Label3, kAuthorText);
    Label3->setCursor(kelvo::pointer(QStringLiteral("pointer_author"), {1, 1}));
    connect(Label3, &ClickLabel::clicked, this, &Form2::showAuthor);

    cmd_EXIT = button(this, "cmd_EXIT", QStringLiteral("ok"), 3360, 6060, 975, 375);
    // There is nothing to save on ok: each option is stored at the moment its box is toggled.
    connect(cmd_EXIT, &QPushButton::clicked, this, &QWidget::close);

    Image1 = image(this, "Image1", QStringLiteral("portrait"), 4500, 3120, 1635, 2490);
    // Stays hidden until showAuthor() widens the window for it.
    Image1->hide();

    // Each call puts its second control right behind its first, so the pairs must follow the chain
    // from front to back: Text1, Check1, cmd_path, cmd_EXIT, Command1.
    setTabOrder(Text1, Check1);
    setTabOrder(Check1, cmd_path);
    setTabOrder(cmd_path, cmd_EXIT);
    setTabOrder(cmd_EXIT, Command1);
    Text1->setFocus();
}

void Form2::buildOptionsFrame()
{
    // Controls with Frame1 as their parent are placed from its corner, not the dialog's: cmd_path
    // at top 1020 sits 2580 + 1020 = 3600 down the dialog.
    Frame1 = frame(this, "Frame1", QStringLiteral("Optionen"), 120, 2580, 4215, 3375);

    Check1 = makeControl<QCheckBox>(Frame1, "Check1", 120, 240, 1275, 255);
    Check1->setText(QStringLiteral("Copy Button"));
    // Ticked before the signal is connected, so that this first value is not stored as if the user
    // had chosen it.
    Check1->setChecked(true); // as created, before the load reads the stored option
    connect(Check1, &QCheckBox::toggled, this, &Form2::storeCopyOption);
    // Beside the copy option, left of the logo: no other control moves.
    Check2 = makeControl<QCheckBox>(Frame1, "Check2", 1440, 240, 1335, 255);
    // The box ends at 1440 + 1335 = 2775, just short of the logo at 2880, so a longer caption
    // would have hardly any room to grow.
    Check2->setText(QStringLiteral("Suchindex"));
    // Out of the dialog's tab chain, which stays as it always was.
    Check2->setFocusPolicy(Qt::ClickFocus);
    connect(Check2, &QCheckBox::toggled, this, &Form2::storeIndexOption);

    Command1 = button(Frame1, "Command1", QStringLiteral("Löschfunktion aktivieren"), 120, 600, 2415, 375);
    connect(Command1, &QPushButton::clicked, this, &Form2::revealMoveAndDelete);
    cmd_path = button(Frame1, "cmd_path", QStringLiteral("Suchpfade ändern"), 120, 1020, 2415, 375);
    connect(cmd_path, &QPushButton::clicked, this, &Form2::editSearchPaths);
    // Empty until load() calls showListFile().
    lbl_listfile = label(Frame1, "lbl_listfile", QString(), 120, 1410, 2715, 195);
    kelvo::setTextColour(lbl_listfile, kAuthorText);

    Image4 = image(Frame1, "Image4", QStringLiteral("monogram"), 1320, 1620, 1500, 1185);
    Image5 = image(Frame1, "Image5", QStringLiteral("dimension_logo"), 2880, 120, 1350, 3225);

    Label11 = link(Frame1, "Label11", mailAddress(), QStringLiteral("pointer_mail"), 1020, 2820, 1815, 255);
    connect(Label11, &ClickLabel::clicked, this, [this] { ShellExec(QUrl(QLatin1String("mailto:") + mailAddress())); });
    Label10 = link(Frame1, "Label10", homePage(), QStringLiteral("pointer_web"), 60, 3060, 2835, 255);
    connect(Label10, &ClickLabel::clicked, this, [this] { ShellExec(QUrl(homePage())); });
}

void Form2::load()
{
    m_outerSize->setWidthTwips(4545);
    showListFile();
    // Signals are left on here, unlike for Check2 below. If the stored value reads as off, the box
    // loses its initial tick, and storeCopyOption() writes "0" again and emits
    // copyOptionChanged(false), which tells listeners the real state. If it reads as on, the box
    // does not change and nothing is emitted.
    Check1->setChecked(options::checkValueFromText(options::read(options::kCopyOption, QStringLiteral("1"))));
    // Shown, not stored: a system-wide default stays the administrator's.
    const QSignalBlocker quiet(Check2);
    Check2->setChecked(options::indexInUse());
    // revealMoveAndDelete() does not ask for this permission itself, so the button must be
    // disabled before the user can click it. The tooltip tells why it is grey.
    if (!options::moveAndDeleteAllowed()) {
        Command1->setEnabled(false);
        Command1->setToolTip(QStringLiteral("Der Systemverwalter hat die Löschfunktion für alle abgeschaltet."));
    }
}

// The mail link, the web link and the list file all reach the desktop's opener through here.
bool Form2::ShellExec(const QUrl& target) { return kelvo::desktop().openUrl(target); }

int Form2::outerWidthTwips() const { return m_outerSize->widthTwips(); }

bool Form2::copyOptionOn() const { return Check1->isChecked(); }

// Works through the check box, so a real change is also stored and announced by storeCopyOption();
// setting the value it already has does neither.
void Form2::setCopyOption(bool on) { Check1->setChecked(on); }

void Form2::storeCopyOption(bool on)
{
    // Stored before the signal goes out, so that receivers hear of the change only after the new
    // value was handed to the store.
    options::store(options::kCopyOption, on ? QStringLiteral("1") : QStringLiteral("0"));
    emit copyOptionChanged(on);
}

// Read by each search run as it starts.
void Form2::storeIndexOption(bool on)
{
    options::store(options::kIndexInUse, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// Lasts until the program ends; the buttons show whenever the copy frame does.
void Form2::revealMoveAndDelete()
{
    // Nothing is stored and only this dialog's button goes away: a dialog built later offers it
    // again, and a click there emits the signal once more.
    emit moveAndDeleteRevealed();
    Command1->hide();
}

// The list is read again when this dialog is unloaded, not now. A list
// beside the program that the user may not change becomes the user's own
// first, so that the editor can save it.
void Form2::editSearchPaths()
{
    QString file = kelvo::listFileInUse();
    // All three must hold for a copy to be made. A list that is not the program's own, is missing
    // or can be written goes straight to the editor below.
    if (file == kelvo::programListFile() && kelvo::FileExists(file) && !kelvo::userMayWrite(file)) {
        const QString own = kelvo::userListFile();
        const kelvo::FileResult copied = kelvo::copyToUserList(file);
        if (!copied.ok) {
            kelvo::desktop().message(QStringLiteral("Die Datei ") + kelvo::displayName(own)
                                         + QStringLiteral(" kann nicht angelegt werden ! ") + copied.error,
                                     kelvo::MessageStyle::Critical);
            // Without a copy the editor is not opened at all, since the user could not save the
            // list there.
            return;
        }
        kelvo::desktop().message(QStringLiteral("Die Liste ") + kelvo::displayName(kelvo::shownListFile(file))
                                     + QStringLiteral(" kann nur der Systemverwalter ändern ! Sie wurde nach ")
                                     + kelvo::displayName(own)
                                     + QStringLiteral(" kopiert, diese Liste gilt ab jetzt für Sie !"),
                                 kelvo::MessageStyle::Plain);
        // Changed only now because the message above still names the old list. From here on the
        // editor gets the copy, and showListFile() asks listFileInUse() afresh for the label and
        // the tooltips.
        file = own;
        showListFile();
    }
    ShellExec(kelvo::fileUrl(file));
}

// The file whose search paths are in use, in the frame and on the button.
void Form2::showListFile()
{
    const QString shown = kelvo::displayName(kelvo::shownListFile(kelvo::listFileInUse()));
    // Shortened in the middle, so that the start of the path and the file name at its end stay
    // readable; the tooltips carry the full path. The cut is measured with the label's present
    // font and width, so it must be made again if either changes.
    lbl_listfile->setText(lbl_listfile->fontMetrics().elidedText(shown, Qt::ElideMiddle, lbl_listfile->width()));
    lbl_listfile->setToolTip(shown);
    cmd_path->setToolTip(QStringLiteral("Suchpfade aus ") + shown);
}

// Runs when the author line is clicked. Nothing here switches back, so a second click leaves the
// window as it is.
void Form2::showAuthor()
{
    Label11->show();
    Label10->show();
    Image4->show();
    // The portrait spans 4500 to 4500 + 1635 = 6135, which fits in 6420, while the 4545 set by
    // load() would show no more than a strip of it.
    m_outerSize->setWidthTwips(6420);
    Image1->show();
}

void Form2::closeEvent(QCloseEvent* event)
{
    event->accept();
    // A second close event can arrive before the dialog is deleted; unloaded must still go out
    // just once.
    if (m_unloaded)
        return;
    // Set before the signal, so that a receiver that closes the dialog again does not set off
    // another round. The dialog still exists during the signal, and its options can be read.
    m_unloaded = true;
    emit unloaded();
}
