#include "widgets/message_text.h"

#include "widgets/widget_look.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// A space within a line; a line end is no blank.
bool isBlank(QChar c) { return c.isSpace() && c != u'\n'; }

qsizetype wordEnd(const QString& text, qsizetype i)
{
    while (i < text.size() && !text[i].isSpace())
        ++i;
    return i;
}

// The end of what no line may split, save a word wider than the line: the
// word that starts at i, with each word after it that begins with "!".
qsizetype unitEnd(const QString& text, qsizetype i)
{
    qsizetype end = wordEnd(text, i);
    for (;;) {
        qsizetype next = end;
        while (next < text.size() && isBlank(text[next]))
            ++next;
        if (next == end || next == text.size() || text[next] != u'!')
            return end;
        end = wordEnd(text, next);
    }
}

// Where a unit wider than the line may break: after a separator (not between
// two, as in "\\server"), else, for a part between separators that is wider
// still, between any two characters as the reader sees them.
bool mayBreakInside(const QString& text, qsizetype at)
{
    return isSeparator(text[at - 1]) && !isSeparator(text[at]) && !text[at].isSpace();
}

qreal advance(const QFontMetricsF& metrics, const QString& text, qsizetype from, qsizetype to)
{
    return metrics.horizontalAdvance(QStringView(text).sliced(from, to - from).toString());
}

// The units of a line each, widest first: the narrowest line that splits none.
qreal widestUnit(const QString& text, const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype end = unitEnd(text, i);
        widest = std::max(widest, advance(metrics, text, i, end));
        i = end;
    }
    return widest;
}

qreal widestParagraph(const QString& text, const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

} // namespace

QList<qsizetype> messageLineStarts(const QString& text, const QFontMetricsF& metrics, qreal width)
{
    QList<qsizetype> starts{0};
    qsizetype lineStart = 0;
    const auto fits = [&](qsizetype end) { return advance(metrics, text, lineStart, end) <= width; };
    const auto startLine = [&](qsizetype at) {
        lineStart = at;
        starts << at;
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'\n') {
            startLine(++i);
            continue;
        }
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype end = unitEnd(text, i);
        if (!fits(end) && i > lineStart)
            startLine(i);
        // Wider than a whole line: broken after separators where they allow it.
        while (!fits(end)) {
            qsizetype at = -1;
            for (qsizetype k = end - 1; k > lineStart && at < 0; --k)
                if (mayBreakInside(text, k) && fits(k))
                    at = k;
            if (at < 0) {
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
                graphemes.setPosition(int(lineStart));
                for (qsizetype k = graphemes.toNextBoundary(); k > 0 && k < end; k = graphemes.toNextBoundary()) {
                    if (text[k - 1].isSpace() || text[k].isSpace())
                        continue; // not before the " !"
                    if (at >= 0 && !fits(k))
                        break;
                    at = k;
                }
            }
            if (at <= lineStart)
                break; // one character wider than the line
            startLine(at);
        }
        i = end;
    }
    return starts;
}

MessageLabel::MessageLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , m_widestLine(QWIDGETSIZE_MAX)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MessageLabel::setWidestLine(int pixels)
{
    if (pixels == m_widestLine)
        return;
    m_widestLine = pixels;
    updateGeometry();
}

QList<qsizetype> MessageLabel::lineStartsFor(int width) const
{
    const QMargins margins = contentsMargins();
    return messageLineStarts(text(), QFontMetricsF(font()), width - margins.left() - margins.right());
}

// As a message box of the toolkit chooses: a short message on one line, a
// long one at least half the screen or 500 pixels wide, and wider where that
// keeps its longest path whole.
int MessageLabel::preferredWidth() const
{
    const QFontMetricsF metrics(font());
    const qreal natural = widestParagraph(text(), metrics);
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    const qreal soft = std::min(where ? where->availableGeometry().width() / 2.0 : 500.0, 500.0);
    const qreal lines = natural <= soft ? natural : std::max(soft, widestUnit(text(), metrics));
    const QMargins margins = contentsMargins();
    return std::min(int(std::ceil(lines)) + margins.left() + margins.right(), m_widestLine);
}

QSize MessageLabel::sizeHint() const
{
    const int width = preferredWidth();
    return {width, heightForWidth(width)};
}

QSize MessageLabel::minimumSizeHint() const { return sizeHint(); }

int MessageLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return int(lineStartsFor(width).size()) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

void MessageLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QString& shown = text();
    const QList<qsizetype> starts = lineStartsFor(width());
    const QFontMetrics metrics = fontMetrics();
    int baseline = area.top() + metrics.ascent();
    for (qsizetype n = 0; n < starts.size(); ++n) {
        qsizetype end = n + 1 < starts.size() ? starts[n + 1] : shown.size();
        while (end > starts[n] && shown[end - 1].isSpace())
            --end;
        painter.drawText(QPoint(area.left(), baseline), shown.sliced(starts[n], end - starts[n]));
        baseline += metrics.lineSpacing();
    }
}

MessageBox::MessageBox(Icon icon, const QString& text, QWidget* parent)
    : QMessageBox(icon, QStringLiteral("Kelvo"), text, QMessageBox::Ok, parent)
{
    // The texts carry file names, and a name may look like markup.
    setTextFormat(Qt::PlainText);
    setFont(namedFont(QStringLiteral("MS Sans Serif"), 8.25));
    // The toolkit's label keeps the text for text() and for screen readers
    // of the box; this one, showing the same text, lays it out.
    auto* given = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    m_label = new MessageLabel(text, this);
    m_label->setObjectName(QStringLiteral("kelvo_message"));
    if (given && layout()) {
        m_label->setContentsMargins(given->contentsMargins());
        delete layout()->replaceWidget(given, m_label);
        given->hide();
    }
}

bool MessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        fitToMessage();
        break;
    default:
        break;
    }
    return handled;
}

// The toolkit's box stops at a width of its own (1000 pixels at most); this
// one goes up to most of the screen for a long path.
void MessageBox::fitToMessage()
{
    QLayout* grid = layout();
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!grid || !where || !m_label)
        return;
    const int besideText = grid->totalMinimumSize().width() - m_label->minimumSizeHint().width();
    m_label->setWidestLine(where->availableGeometry().width() * 9 / 10 - besideText);
    const int width = grid->totalMinimumSize().width();
    const QSize size(width, grid->totalHeightForWidth(width));
    if (size != this->size() || minimumSize() != maximumSize())
        setFixedSize(size);
}

void MessageBox::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        ensurePolished();
        if (layout())
            layout()->activate();
        fitToMessage();
    }
    QMessageBox::setVisible(visible);
}

void MessageBox::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        QGuiApplication::clipboard()->setText(text());
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

} // namespace kelvo
