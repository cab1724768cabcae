#pragma once
// Places and sizes are laid out in twips, 15 to a device-independent pixel.
// A window's outer size is its frame geometry; setting an outer size that is
// then read back gives the same value, so width comparisons can be exact.

#include <QRect>
#include <QWidget>

namespace kelvo {

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips)
{
    const int half = kTwipsPerPixel / 2;
    return twips >= 0 ? (twips + half) / kTwipsPerPixel : -((-twips + half) / kTwipsPerPixel);
}

constexpr int pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

inline QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

inline void placeTwips(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twipsRect(left, top, width, height));
}

inline int outerWidthTwips(const QWidget* window) { return pixelsToTwips(window->frameGeometry().width()); }
inline int outerHeightTwips(const QWidget* window) { return pixelsToTwips(window->frameGeometry().height()); }

// Sets a window's outer size in twips. A window that has not been shown yet
// has no frame, so the size is set again once its frame is known, unless the
// client size was changed in between (by the user, or by maximizing). Setting
// one side leaves the other as it is: a height the user chose stays when the
// width is set, and the other way round.
class OuterSize {
public:
    void setWidthTwips(QWidget* window, int twips)
    {
        if (m_clientSet.isValid() && window->height() != m_clientSet.height())
            m_outerHeight = 0;
        m_outerWidth = twipsToPixels(twips);
        apply(window);
    }
    void setHeightTwips(QWidget* window, int twips)
    {
        if (m_clientSet.isValid() && window->width() != m_clientSet.width())
            m_outerWidth = 0;
        m_outerHeight = twipsToPixels(twips);
        apply(window);
    }
    // Call from the window's move and resize events.
    void frameMayHaveChanged(QWidget* window)
    {
        if (m_clientSet.isValid() && window->size() == m_clientSet && frameOf(window) != m_frameAtSet)
            apply(window);
    }

private:
    static QSize frameOf(const QWidget* w) { return w->frameGeometry().size() - w->size(); }
    void apply(QWidget* window)
    {
        const QSize frame = frameOf(window);
        const QSize client(m_outerWidth ? m_outerWidth - frame.width() : window->width(),
                           m_outerHeight ? m_outerHeight - frame.height() : window->height());
        if (window->minimumSize() == window->maximumSize())
            window->setFixedSize(client);
        else
            window->resize(client);
        m_clientSet = window->size();
        m_frameAtSet = frame;
    }

    int m_outerWidth = 0; // pixels; 0: the side as the window has it
    int m_outerHeight = 0;
    QSize m_clientSet;
    QSize m_frameAtSet;
};

} // namespace kelvo
