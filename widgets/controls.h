#pragma once
// The windows' controls as they build them: each under its own objectName,
// placed in twips.

#include "widgets/frame_style.h"
#include "widgets/twips.h"

#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QLabel>
#include <QLatin1String>
#include <QPushButton>
#include <QString>

#include <type_traits>

namespace kelvo {

template <class W>
W* place(W* w, const char* name, int left, int top, int width, int height)
{
    w->setObjectName(QLatin1String(name));
    placeTwips(w, left, top, width, height);
    if constexpr (std::is_base_of_v<QAbstractScrollArea, W>)
        w->setStyle(frameStyle()); // its border stays whole at every scale
    return w;
}

template <class W>
W* makeControl(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    return place(new W(parent), name, left, top, width, height);
}

// Labels keep their text at the top, as the windows were designed.
template <class L = QLabel>
L* label(QWidget* parent, const char* name, const QString& caption, int left, int top, int width, int height,
         Qt::Alignment horizontal = Qt::AlignLeft)
{
    auto* l = makeControl<L>(parent, name, left, top, width, height);
    l->setText(caption);
    l->setAlignment(horizontal | Qt::AlignTop);
    return l;
}

// A frame with its caption on the top border line.
inline QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                        int height)
{
    auto* f = makeControl<QGroupBox>(parent, name, left, top, width, height);
    f->setStyle(frameStyle());
    f->setTitle(caption);
    return f;
}

// Enter presses a button while it has the focus, as Space does. The windows
// are no dialogs, so no button is the default one: Enter in another control
// stays with that control.
inline QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                           int height)
{
    auto* b = makeControl<QPushButton>(parent, name, left, top, width, height);
    b->setText(caption);
    b->setAutoDefault(true);
    return b;
}

} // namespace kelvo
