/*
 * Keeps a window's requested outer size by subtracting the current frame from it and sizing the
 * client area to the rest. The setters store a side and call apply(), which records the resulting
 * client size and the frame used. Move and resize events are checked against both.
 */
#include "widgets/outer_size.h"

#include "widgets/twips.h"

#include <QEvent>
#include <QWidget>

namespace kelvo {

namespace {

QSize frameOf(const QWidget* w) { return w->frameGeometry().size() - w->size(); }

} // namespace

OuterSize::OuterSize(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

int OuterSize::widthTwips() const { return pixelsToTwips(m_window->frameGeometry().width()); }
int OuterSize::heightTwips() const { return pixelsToTwips(m_window->frameGeometry().height()); }

void OuterSize::setWidthTwips(int twips)
{
    // A height changed since the last apply() replaces the earlier request.
    if (m_clientSet.isValid() && m_window->height() != m_clientSet.height())
        m_outerHeight = 0;
    m_outerWidth = twipsToPixels(twips);
    apply();
}

void OuterSize::setHeightTwips(int twips)
{
    if (m_clientSet.isValid() && m_window->width() != m_clientSet.width())
        m_outerWidth = 0;
    m_outerHeight = twipsToPixels(twips);
    apply();
}

// The window's geometry is already updated when its move or resize event arrives.
bool OuterSize::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        frameMayHaveChanged();
    return QObject::eventFilter(watched, event);
}

void OuterSize::frameMayHaveChanged()
{
    // Once apply() has recorded the new frame, further moves do nothing.
    if (m_clientSet.isValid() && m_window->size() == m_clientSet && frameOf(m_window) != m_frameAtSet)
        apply();
}

void OuterSize::apply()
{
    const QSize frame = frameOf(m_window);
    // With a frame 8 pixels wide, 3000 twips give 200 outer and 192 client pixels.
    const QSize client(m_outerWidth ? m_outerWidth - frame.width() : m_window->width(),
                       m_outerHeight ? m_outerHeight - frame.height() : m_window->height());
    // A fixed-size window would hold resize() to its old limits.
    if (m_window->minimumSize() == m_window->maximumSize())
        m_window->setFixedSize(client);
    else
        m_window->resize(client);
    // Read back because size limits may have altered the requested size.
    m_clientSet = m_window->size();
    m_frameAtSet = frame;
}

} // namespace kelvo
