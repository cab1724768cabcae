#pragma once
// Frames as the windows were laid out for them: the caption sits on the top
// border line, which runs through the middle of the caption's line, and the
// inside begins just below that line, so that controls placed 240 twips below
// a frame's top lie inside its border. The toolkit's own styles draw the
// caption above the border instead.
//
// The same style keeps the border of a list or text box whole at scale
// factors such as 1.25 and 1.5, where the toolkit draws the bottom line on
// the very pixel row that the box's content then paints over.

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
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// The one instance the windows' frames, lists and text boxes share; it lives
// as long as the application.
QStyle* frameStyle();

} // namespace kelvo
