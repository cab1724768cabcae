#include "resources/pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// The pictures sit in a static library; naming their init function keeps the
// linker from dropping them.
static void registerPictures()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(kelvo_pictures);
        return true;
    }();
    Q_UNUSED(once);
}

namespace kelvo {

namespace {

QPixmap render(const QString& name, QSize size, qreal ratio)
{
    registerPictures();
    QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
    if (!renderer.isValid())
        return {};
    if (size.isEmpty())
        size = renderer.defaultSize();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

qreal screenRatio() { return qApp ? qApp->devicePixelRatio() : 1.0; }

} // namespace

QPixmap picture(const QString& name) { return render(name, {}, screenRatio()); }

QIcon programIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64})
        icon.addPixmap(render(QStringLiteral("kelvo"), {side, side}, 1.0));
    return icon;
}

QCursor pointer(const QString& name, QPoint hotSpot)
{
    // Pointers stay at 32 x 32 device pixels so the hot spot is where it was drawn.
    const QPixmap pixmap = render(name, {32, 32}, 1.0);
    return pixmap.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

} // namespace kelvo
