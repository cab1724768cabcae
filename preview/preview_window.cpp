#include "preview/preview_window.h"

#include "core/native_name.h"
#include "core/paths.h"
#include "core/settings_store.h"
#include "preview/preview_texts.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>

namespace kelvo::preview {
namespace {

const QString kApplication = QStringLiteral("Kelvo");
const QString kSection = QStringLiteral("Optionen");
constexpr QSize kDefaultSize(420, 480);
constexpr int kResizeSettleMs = 150;

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , picture_(new QLabel(this))
    , text_(new QLabel(this))
{
    setObjectName(QStringLiteral("Vorschau"));
    setWindowTitle(QStringLiteral("Vorschau"));
    // The hit list keeps the keyboard when the preview opens beside it.
    setAttribute(Qt::WA_ShowWithoutActivating);

    picture_->setObjectName(QStringLiteral("Bild"));
    picture_->setAlignment(Qt::AlignCenter);
    // The picture follows the window's size, never the other way round.
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    picture_->setMinimumSize(96, 96);
    picture_->setAccessibleName(QStringLiteral("Vorschaubild"));
    picture_->installEventFilter(this);

    text_->setObjectName(QStringLiteral("Angaben"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setAccessibleDescription(QStringLiteral("Angaben zur Vorschau"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(picture_, 1);
    layout->addWidget(text_);

    loadingDelay_.setSingleShot(true);
    loadingDelay_.setInterval(kLoadingDelayMs);
    connect(&loadingDelay_, &QTimer::timeout, this, &PreviewWindow::showLoading);
    resizeDelay_.setSingleShot(true);
    resizeDelay_.setInterval(kResizeSettleMs);
    connect(&resizeDelay_, &QTimer::timeout, this, [this] {
        if (isVisible() && !path_.isEmpty() && pictureBox() != requestedBox_)
            requestPreview();
    });
    connect(&worker_, &PreviewWorker::ready, this, &PreviewWindow::showPreview);

    restoreGeometryOrPlace();
}

PreviewWindow::~PreviewWindow()
{
    if (isVisible())
        storeGeometry();
}

void PreviewWindow::showFile(const QString& path)
{
    path_ = path;
    setWindowTitle(QStringLiteral("Vorschau - ") + displayName(fileNameOf(path)));
    typeLine_ = texts::kTypePrefix.toString() + GetExt(path);
    setText(typeLine_, {});
    if (isVisible())
        requestPreview();
    else
        worker_.cancel();
}

void PreviewWindow::requestPreview()
{
    const qreal ratio = devicePixelRatioF();
    requestedBox_ = pictureBox();
    waitingFor_ = worker_.request({path_, requestedBox_, ratio});
    gotFinal_ = false;
    loadingDelay_.start();
}

// The picture label's inside, in device pixels.
QSize PreviewWindow::pictureBox() const
{
    const QSize logical = picture_->contentsRect().size().expandedTo(QSize(16, 16));
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
}

void PreviewWindow::showPreview(std::uint64_t number, const Preview& preview)
{
    if (number != waitingFor_ || (gotFinal_ && preview.provisional))
        return;
    gotFinal_ = !preview.provisional;
    loadingDelay_.stop();
    if (preview.image.isNull()) {
        picture_->clear();
        picture_->setAccessibleDescription(preview.message);
    } else {
        picture_->setPixmap(QPixmap::fromImage(preview.image));
        picture_->setAccessibleDescription(QStringLiteral("Vorschau von ") + displayName(fileNameOf(path_)));
    }
    setText(preview.type, preview.message);
}

void PreviewWindow::showLoading()
{
    picture_->clear();
    picture_->setAccessibleDescription(texts::kLoading.toString());
    setText(typeLine_, texts::kLoading.toString());
}

void PreviewWindow::setText(const QString& type, const QString& message)
{
    QStringList lines = {displayName(fileNameOf(path_)), type};
    if (!message.isEmpty())
        lines.append(message);
    text_->setText(lines.join(u'\n'));
    text_->setAccessibleName(lines.join(QStringLiteral(", ")));
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!placed_ && parentWidget()) {
        const QWidget* main = parentWidget()->window();
        move(main->frameGeometry().topRight() + QPoint(8, 0));
        placed_ = true;
    }
    if (!path_.isEmpty())
        requestPreview();
}

void PreviewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    storeGeometry();
    loadingDelay_.stop();
    resizeDelay_.stop();
    worker_.cancel();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == picture_ && event->type() == QEvent::Resize && isVisible())
        resizeDelay_.start();
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::storeGeometry()
{
    storeSetting(kApplication, kSection, kGeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
}

void PreviewWindow::restoreGeometryOrPlace()
{
    const QString stored = readSetting(kApplication, kSection, kGeometryKey, {});
    if (!stored.isEmpty() && restoreGeometry(QByteArray::fromBase64(stored.toLatin1()))) {
        placed_ = true;
        return;
    }
    resize(kDefaultSize);
}

} // namespace kelvo::preview
