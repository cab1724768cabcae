#pragma once
// Fonts and colours as the windows name them. A named family that is not
// installed falls back to one of the same kind (serif or sans serif).

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace kelvo {

// Families of the same widths, for machines without the named one.
inline QStringList familiesFor(const QString& family)
{
    if (family == QLatin1String("Arial") || family == QLatin1String("MS Sans Serif"))
        return {family, QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans")};
    if (family == QLatin1String("Times New Roman") || family == QLatin1String("MS Serif"))
        return {family, QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"), QStringLiteral("Nimbus Roman")};
    return {family};
}

inline QFont namedFont(const QString& family, qreal points, bool bold = false, bool underline = false)
{
    QFont font(family);
    font.setFamilies(familiesFor(family));
    const bool serif = family.contains(QLatin1String("Serif")) && !family.contains(QLatin1String("Sans"));
    font.setStyleHint(serif || family.startsWith(QLatin1String("Times")) ? QFont::Serif : QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

inline void setTextColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

// An opaque background; labels and frames are transparent otherwise.
inline void setBackground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The background of a list's or text box's content.
inline void setFieldBackground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
}

// An image that is not stretched: it takes the size of its picture, its top left staying put.
inline void setImagePicture(QLabel* image, const QPixmap& pixmap)
{
    image->setPixmap(pixmap);
    image->resize(pixmap.deviceIndependentSize().toSize());
}

} // namespace kelvo
