// Form2, the info dialog.

#include "infodialog/form2.h"

#include "core/desktop.h"
#include "core/file_services.h"
#include "core/paths.h"
#include "mainwindow/form1.h"
#include "mainwindow/stored_options.h"
#include "mainwindow/widget_look.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QUrl>

using kelvo::placeTwips;

namespace options = kelvo::options;

namespace {

template <class W>
W* makeControl(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    placeTwips(w, left, top, width, height);
    return w;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                    int height)
{
    auto* b = makeControl<QPushButton>(parent, name, left, top, width, height);
    b->setText(caption);
    b->setAutoDefault(false); // Enter belongs to the help text, never to a button
    return b;
}

} // namespace

Form2::Form2(Form1& mainWindow)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint)
    , form1_(mainWindow)
{
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("INFO"));
    setFont(kelvo::namedFont(QStringLiteral("MS Sans Serif"), 8.25));
    setFixedSize(kelvo::twipsToPixels(6795), kelvo::twipsToPixels(6540));

    buildOptionsFrame();
}

void Form2::buildOptionsFrame()
{
    Frame1 = makeControl<QGroupBox>(this, "Frame1", 120, 2580, 4215, 3375);
    Frame1->setTitle(QStringLiteral("Optionen"));

    Check1 = makeControl<QCheckBox>(Frame1, "Check1", 120, 240, 1275, 255);
    Check1->setText(QStringLiteral("Copy Button"));
    Check1->setChecked(true); // as created, before the load reads the stored option
    connect(Check1, &QCheckBox::toggled, this, &Form2::copyOptionChanged);

    cmd_path = button(Frame1, "cmd_path", QStringLiteral("Suchpfade ändern"), 120, 1020, 2415, 375);
    connect(cmd_path, &QPushButton::clicked, this, &Form2::editSearchPaths);
}

void Form2::load()
{
    outerSize_.setWidthTwips(this, 4545);
    Check1->setChecked(options::checkValueFromText(options::read(options::kCopyOption, QStringLiteral("1"))));
}

bool Form2::ShellExec(const QUrl& target) { return kelvo::desktop().openUrl(target); }

int Form2::outerWidthTwips() const { return kelvo::outerWidthTwips(this); }

void Form2::copyOptionChanged(bool on)
{
    options::store(options::kCopyOption, on ? QStringLiteral("1") : QStringLiteral("0"));
    form1_.Frame1->setVisible(on);
}

// The list is read again when this dialog is unloaded, not now.
void Form2::editSearchPaths()
{
    ShellExec(kelvo::fileUrl(kelvo::programDirectory() + kelvo::kSeparator + QLatin1String("suchpfad.txt")));
}

void Form2::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (unloaded_)
        return;
    unloaded_ = true;
    form1_.form2Unloaded(this);
}

void Form2::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    outerSize_.frameMayHaveChanged(this);
}

void Form2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    outerSize_.frameMayHaveChanged(this);
}
