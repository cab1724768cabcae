#pragma once
// Message boxes as Kelvo shows them. The box holds its message exactly as
// written, so that what the user copies from it is a path a shell or a file
// manager can use; where its lines break is the box's own business: a file
// path is one word, so that no line ends inside "C:\temp\" or after the "-"
// of a drawing number, unless it is longer than a whole line, and then only
// after a separator; a " !" stays on the line of the word before it.

#include <QFontMetricsF>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QString>

namespace kelvo {

// Where the lines of text begin when none may be wider than width (0 first;
// a line also begins after each line end).
QList<qsizetype> messageLineStarts(const QString& text, const QFontMetricsF& metrics, qreal width);

// A label that lays out its plain text by messageLineStarts(); its text()
// is the message as written.
class MessageLabel : public QLabel {
public:
    explicit MessageLabel(const QString& text, QWidget* parent = nullptr);
    // The widest the label may ask for, in pixels.
    void setWidestLine(int pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qsizetype> lineStartsFor(int width) const;
    int preferredWidth() const;

    int m_widestLine;
};

// The box titled "Kelvo" with an OK button, in the windows' typeface: wide
// enough for the message's longest path, up to most of the screen. Ctrl+C
// copies the message as written.
class MessageBox : public QMessageBox {
public:
    MessageBox(Icon icon, const QString& text, QWidget* parent);

    MessageLabel* messageLabel() const { return m_label; }

    // Sized before it is placed, so that it opens centred.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitToMessage();

    MessageLabel* m_label = nullptr;
};

} // namespace kelvo
