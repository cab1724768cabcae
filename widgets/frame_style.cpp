/*
 * Lays out and paints group boxes that have no check box, and redraws plain frame borders at
 * fractional scale factors; other requests go on to the proxied style. The layout and the drawing
 * override take the caption and border rectangles from the same helpers, so the painted line and
 * the reported areas agree. A change to one of these helpers therefore moves both. The shared
 * instance belongs to the application object.
 */
#include "widgets/frame_style.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

#include <cmath>

namespace kelvo {
namespace {

// The caption starts a little way in from the left edge, with a gap in the
// line on either side of it.
constexpr int kCaptionIndent = 6;
constexpr int kCaptionGap = 2;
// An etched line: a dark and a light one.
constexpr int kBorderWidth = 2;

// Null, for another kind of option or a box with a check box, tells the caller to leave the
// request to the base style.
const QStyleOptionGroupBox* plainFrame(const QStyleOptionComplex* option)
{
    const auto* frame = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    return frame && !(frame->subControls & QStyle::SC_GroupBoxCheckBox) ? frame : nullptr;
}

// The border's top: the middle of the caption's line, or the very top without a caption.
int borderTop(const QStyleOptionGroupBox& frame)
{
    return frame.text.isEmpty() ? 0 : (frame.fontMetrics.height() - 1) / 2;
}

QRect captionRect(const QStyleOptionGroupBox& frame)
{
    if (frame.text.isEmpty())
        return {};
    // A text 40 pixels wide gets 40 + 2 * 2 = 44; a frame too narrow for that cuts the rectangle
    // off.
    const int width = frame.fontMetrics.horizontalAdvance(frame.text) + 2 * kCaptionGap;
    return QRect(frame.rect.left() + kCaptionIndent, frame.rect.top(), width, frame.fontMetrics.height())
        .intersected(frame.rect);
}

QRect borderRect(const QStyleOptionGroupBox& frame) { return frame.rect.adjusted(0, borderTop(frame), 0, 0); }

} // namespace

// A proxy style takes ownership of its base, so it gets a fresh style of the same name rather than
// the application's own object.
FrameStyle::FrameStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

QRect FrameStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                 const QWidget* widget) const
{
    const QStyleOptionGroupBox* frame = control == CC_GroupBox ? plainFrame(option) : nullptr;
    if (!frame)
        return QProxyStyle::subControlRect(control, option, part, widget);
    switch (part) {
    case SC_GroupBoxFrame:
        return borderRect(*frame);
    case SC_GroupBoxLabel:
        return captionRect(*frame);
    case SC_GroupBoxContents:
        return borderRect(*frame).adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
    default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

void FrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const QStyleOptionGroupBox* frame = control == CC_GroupBox ? plainFrame(option) : nullptr;
    if (!frame) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect caption = captionRect(*frame);
    if (frame->subControls & SC_GroupBoxFrame) {
        painter->save();
        // Leaving out the caption's rectangle breaks the line there. The caption itself is drawn
        // after restore(), since this clip would hide it.
        painter->setClipRegion(QRegion(frame->rect) - caption);
        qDrawShadeRect(painter, borderRect(*frame), frame->palette, true, 1, 0);
        painter->restore();
    }
    if ((frame->subControls & SC_GroupBoxLabel) && !frame->text.isEmpty()) {
        drawItemText(painter, caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, frame->palette,
                     frame->state & State_Enabled, frame->text, QPalette::WindowText);
    }
}

void FrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const qreal scale = painter->device()->devicePixelRatio();
    // Factors 1 and 2 take the direct way, 1.25 and 1.5 the image; an empty rectangle would give
    // an image that cannot be painted on.
    if (element != PE_Frame || scale == std::floor(scale) || option->rect.isEmpty()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Drawn at whole pixels and then scaled, the border's last row and column
    // cover whole pixels of their own, beyond the reach of the content.
    QImage border(option->rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, and what the border leaves free must let the background
    // through.
    border.fill(Qt::transparent);
    QPainter unscaled(&border);
    QStyleOption atOrigin(*option);
    atOrigin.rect.moveTopLeft({0, 0});
    QProxyStyle::drawPrimitive(element, &atOrigin, &unscaled, widget);
    unscaled.end();
    painter->drawImage(option->rect, border);
}

QStyle* frameStyle()
{
    // The pointer turns null when the application deletes the style, so a later call makes a new
    // one instead of returning a dangling pointer.
    static QPointer<FrameStyle> shared;
    if (!shared) {
        shared = new FrameStyle;
        shared->setParent(qApp);
    }
    return shared;
}

} // namespace kelvo
