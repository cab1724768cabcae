#include "preview/preview_window.h"

#include "core/native_name.h"
#include "core/paths.h"
#include "core/stored_options.h"
#include "preview/preview_texts.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvo::preview {
namespace {

constexpr QSize kDefaultSize(420, 480);
constexpr int kResizeSettleMs = 150;
constexpr int kIconSide = 64;

// The file's icon from the desktop's icon theme, found by its name alone.
QPixmap iconOf(const QString& path, bool folder, qreal ratio)
{
    QIcon icon;
    if (folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(fileNameOf(path), QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    return icon.pixmap(QSize(kIconSide, kIconSide), ratio);
}

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , m_picture(new QLabel(this))
    , m_text(new QLabel(this))
    , m_icon(new QLabel)
    , m_notice(new QWidget(m_picture))
{
    setObjectName(QStringLiteral("Vorschau"));
    setWindowTitle(QStringLiteral("Vorschau"));
    // The hit list keeps the keyboard when the preview opens beside it.
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_picture->setObjectName(QStringLiteral("Bild"));
    m_picture->setAlignment(Qt::AlignCenter);
    // The picture follows the window's size, never the other way round.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_picture->setMinimumSize(96, 96);
    m_picture->setAccessibleName(QStringLiteral("Vorschaubild"));
    m_picture->installEventFilter(this);

    m_text->setObjectName(QStringLiteral("Angaben"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAccessibleDescription(QStringLiteral("Angaben zur Vorschau"));

    // Without a picture, the file's icon and the lines stand in the middle of
    // the picture's place.
    m_icon->setObjectName(QStringLiteral("Symbol"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QStringLiteral("Dateisymbol"));
    auto* notice = new QVBoxLayout(m_notice);
    notice->addStretch(1);
    notice->addWidget(m_icon);
    notice->addStretch(1);
    auto* over = new QVBoxLayout(m_picture);
    over->setContentsMargins(0, 0, 0, 0);
    over->addWidget(m_notice);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_text);
    showWithoutPicture(true);

    m_loadingDelay.setSingleShot(true);
    m_loadingDelay.setInterval(kLoadingDelayMs);
    connect(&m_loadingDelay, &QTimer::timeout, this, &PreviewWindow::showLoading);
    m_resizeDelay.setSingleShot(true);
    m_resizeDelay.setInterval(kResizeSettleMs);
    connect(&m_resizeDelay, &QTimer::timeout, this, [this] {
        if (isVisible() && !m_path.isEmpty() && pictureBox() != m_requestedBox)
            requestPreview();
    });
    connect(&m_worker, &PreviewWorker::ready, this, &PreviewWindow::showPreview);

    restoreGeometryOrPlace();
    if (parent) {
        m_main = parent->window();
        m_main->installEventFilter(this);
    }
}

PreviewWindow::~PreviewWindow()
{
    if (isVisible())
        storeGeometry();
}

void PreviewWindow::showFile(const QString& path)
{
    m_path = path;
    m_missingMessage.clear();
    setWindowTitle(QStringLiteral("Vorschau - ") + displayName(fileNameOf(path)));
    m_typeLine = texts::kTypePrefix.toString() + GetExt(path);
    setText(m_typeLine, {});
    if (isVisible())
        requestPreview();
    else
        m_worker.cancel();
}

void PreviewWindow::showMissingFile(const QString& path, const QString& message)
{
    showFile(path);
    m_missingMessage = message;
    m_worker.cancel();
    m_waitingFor = 0;
    m_loadingDelay.stop();
    m_picture->clear();
    m_picture->setAccessibleDescription(message);
    setText(m_typeLine, message);
}

void PreviewWindow::requestPreview()
{
    if (!m_missingMessage.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    m_requestedBox = pictureBox();
    m_waitingFor = m_worker.request({m_path, m_requestedBox, ratio});
    m_gotFinal = false;
    m_loadingDelay.start();
}

// The picture label's inside, in device pixels.
QSize PreviewWindow::pictureBox() const
{
    const QSize logical = m_picture->contentsRect().size().expandedTo(QSize(16, 16));
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
}

void PreviewWindow::showPreview(std::uint64_t number, const Preview& preview)
{
    if (number != m_waitingFor || (m_gotFinal && preview.provisional))
        return;
    m_gotFinal = !preview.provisional;
    m_loadingDelay.stop();
    if (preview.image.isNull()) {
        m_picture->clear();
        m_picture->setAccessibleDescription(preview.message);
        m_icon->setPixmap(iconOf(m_path, preview.type == texts::kFolderType, devicePixelRatioF()));
        showWithoutPicture(true);
    } else {
        showWithoutPicture(false);
        m_picture->setPixmap(QPixmap::fromImage(preview.image));
        m_picture->setAccessibleDescription(QStringLiteral("Vorschau von ") + displayName(fileNameOf(m_path)));
    }
    setText(preview.type, preview.message);
}

void PreviewWindow::showLoading()
{
    m_picture->clear();
    m_icon->setPixmap(iconOf(m_path, false, devicePixelRatioF()));
    showWithoutPicture(true);
    m_picture->setAccessibleDescription(texts::kLoading.toString());
    setText(m_typeLine, texts::kLoading.toString());
}

void PreviewWindow::setText(const QString& type, const QString& message)
{
    QStringList lines = {displayName(fileNameOf(m_path)), type};
    if (!message.isEmpty())
        lines.append(message);
    m_text->setText(lines.join(u'\n'));
    m_text->setAccessibleName(lines.join(QStringLiteral(", ")));
}

// The lines below the picture, or with the icon in the picture's place.
void PreviewWindow::showWithoutPicture(bool without)
{
    m_notice->setVisible(without);
    m_text->setAlignment(without ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
    if (without == (m_text->parentWidget() == m_notice))
        return;
    if (without)
        static_cast<QVBoxLayout*>(m_notice->layout())->insertWidget(2, m_text);
    else
        static_cast<QVBoxLayout*>(layout())->addWidget(m_text);
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed && m_main) {
        placeBeside(m_main);
        m_placed = true;
        // The frames are known once the window is on the screen; moved by
        // then, it is where the user wants it.
        QTimer::singleShot(0, this, [this, placedAt = pos()] {
            if (m_main && pos() == placedAt)
                alignTopWith(m_main);
        });
    }
    if (m_main)
        m_mainFrame = m_main->frameGeometry();
    if (!m_path.isEmpty())
        requestPreview();
    if (!event->spontaneous())
        emit shownChanged(true);
}

// As high as the main window, right of it where the screen has room, else left
// of it, and never off the screen: the main window keeps its place and size.
// Where neither side holds it, it narrows to the wider side rather than cover
// the main window, down to a width that still shows a picture.
void PreviewWindow::placeBeside(const QWidget* main)
{
    constexpr int kGap = 8;
    constexpr int kNarrowest = 200;
    resize(width(), std::max(minimumSizeHint().height(), main->height()));
    const QRect outer = main->frameGeometry();
    QRect mine = frameGeometry();
    QPoint at = outer.topRight() + QPoint(kGap, 0);
    if (const QScreen* screen = main->screen()) {
        const QRect room = screen->availableGeometry();
        const int roomRight = room.right() - outer.right() - kGap;
        const int roomLeft = outer.left() - kGap - room.left();
        const int frame = mine.width() - width();
        const int widest = std::max(roomRight, roomLeft) - frame;
        if (mine.width() > std::max(roomRight, roomLeft) && widest >= std::max(kNarrowest, minimumSizeHint().width())) {
            resize(widest, height());
            mine = frameGeometry();
        }
        if (at.x() + mine.width() > room.right() + 1)
            at.setX(outer.left() - kGap - mine.width());
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - mine.width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - mine.height())));
    }
    move(at);
}

// Top edges aligned: a window placed before it had a frame sits a title bar
// higher than meant.
void PreviewWindow::alignTopWith(const QWidget* main)
{
    const int off = main->frameGeometry().top() - frameGeometry().top();
    if (off != 0)
        move(pos() + QPoint(0, off));
}

// Beside the main window, it keeps its side when the main window moves or
// grows (the notes widen it), so that neither hides the other; where it was put
// over the main window, it stays.
void PreviewWindow::followMain(const QWidget* main)
{
    const QRect now = main->frameGeometry();
    const QRect before = std::exchange(m_mainFrame, now);
    if (!m_placed || !before.isValid() || now == before)
        return;
    const QRect mine = frameGeometry();
    int dx = 0;
    if (mine.left() > before.right())
        dx = now.right() - before.right();
    else if (mine.right() < before.left())
        dx = now.left() - before.left();
    else
        return;
    const QPoint to = mine.topLeft() + QPoint(dx, now.top() - before.top());
    const QScreen* screen = main->screen();
    if (screen && !screen->availableGeometry().contains(QRect(to, mine.size())))
        placeBeside(main);
    else
        move(to);
}

void PreviewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    storeGeometry();
    m_loadingDelay.stop();
    m_resizeDelay.stop();
    m_worker.cancel();
    if (!event->spontaneous())
        emit shownChanged(false);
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
    if (watched == m_main && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        followMain(m_main);
    if (watched == m_picture && event->type() == QEvent::Resize && isVisible())
        m_resizeDelay.start();
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::storeGeometry()
{
    options::store(options::kPreviewGeometry, QString::fromLatin1(saveGeometry().toBase64()));
}

void PreviewWindow::restoreGeometryOrPlace()
{
    const QString stored = options::read(options::kPreviewGeometry, {});
    if (!stored.isEmpty() && restoreGeometry(QByteArray::fromBase64(stored.toLatin1()))) {
        m_placed = true;
        return;
    }
    resize(kDefaultSize);
}

} // namespace kelvo::preview
