#pragma once
// Frames as the windows were laid out for them: the caption sits on the top
// border line, which runs through the middle of the caption's line, and the
// inside begins just below that line, so that controls placed 240 twips below
// a frame's top lie inside its border. The toolkit's own styles draw the
// caption above the border instead.

#include <QProxyStyle>

namespace kelvo {

class FrameStyle : public QProxyStyle {
public:
    // Draws everything but frames as the application's style does.
    FrameStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

// The one instance the windows' frames share; it lives as long as the application.
QStyle* frameStyle();

} // namespace kelvo
