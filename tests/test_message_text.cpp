// Message boxes: the box holds the message as written, and its lines break
// between words, never before a " !", and inside a path only when the path is
// wider than a line, then after a separator.

#include "widgets/message_text.h"
#include "widgets/widget_look.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QScreen>
#include <QTest>

using namespace kelvo;

namespace {

const QFont kFont = namedFont(QStringLiteral("MS Sans Serif"), 8.25);

// A word with the " !" after it, which no line may part from it.
qsizetype unitStart(const QString& text, qsizetype at)
{
    for (;;) {
        while (at > 0 && !text[at - 1].isSpace())
            --at;
        if (at < 2 || text[at] != u'!' || text[at - 1] != u' ')
            return at;
        --at;
    }
}

qsizetype unitEnd(const QString& text, qsizetype at)
{
    for (;;) {
        while (at < text.size() && !text[at].isSpace())
            ++at;
        if (at + 1 >= text.size() || text[at] != u' ' || text[at + 1] != u'!')
            return at;
        ++at;
    }
}

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

qreal advance(const QString& text, qsizetype from, qsizetype to)
{
    return QFontMetricsF(kFont).horizontalAdvance(text.mid(from, to - from));
}

// Why the line that begins at `at` may begin there, or empty when it may not.
QString fault(const QString& text, qsizetype at, qreal width)
{
    const QChar before = text[at - 1];
    if (before == u'\n')
        return {};
    if (before.isSpace())
        return text[at] == u'!' ? QStringLiteral("a line begins with \"!\"") : QString();
    const qsizetype start = unitStart(text, at);
    const qsizetype end = unitEnd(text, at);
    if (advance(text, start, end) <= width)
        return QStringLiteral("a word that fits is split");
    if (isSeparator(before))
        return {};
    // Not after a separator: only where the part between separators is wider still.
    qsizetype partStart = at;
    while (partStart > start && !isSeparator(text[partStart - 1]))
        --partStart;
    qsizetype partEnd = at;
    while (partEnd < end && !isSeparator(text[partEnd]))
        ++partEnd;
    partEnd = std::min(partEnd + 1, end); // with its separator
    return advance(text, partStart, partEnd) > width ? QString() : QStringLiteral("broken, not after a separator");
}

const QString kLongPath = QStringLiteral("/srv/zeichnungen/projekte-2024/kunde_mueller/baugruppe-387-123/einzelteile/"
                                         "lager/387-123-02-lagerdeckel_rev-b.dwg");

} // namespace

class TestMessageText : public QObject {
    Q_OBJECT
private slots:
    void linesBreakBetweenWordsOrInsideAPathTooWideForALine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("whole"); // a part that no line splits where it fits on one
        QTest::newRow("target missing") << QStringLiteral(
            "Verzeichnis nicht verfügbar ! Geben Sie die richtige Form ein z.B.: C:\\temp\\ ")
                                        << QStringLiteral("C:\\temp\\");
        QTest::newRow("source is a folder") << QStringLiteral("Quelle ist ein Verzeichnis ! /srv/zeichnungen/387-123")
                                            << QStringLiteral("Verzeichnis !");
        QTest::newRow("short path") << QStringLiteral("Datei /srv/387-123-05.dwg wurde gelöscht")
                                    << QStringLiteral("/srv/387-123-05.dwg");
        QTest::newRow("long paths") << QStringLiteral("Datei ") + kLongPath
                + QStringLiteral(" wurde nach /home/anwender/ziel/387-123-02-lagerdeckel_rev-b.dwg verschoben")
                                    << QStringLiteral("/home/anwender/ziel/387-123-02-lagerdeckel_rev-b.dwg");
        QTest::newRow("server path, umlauts, lines")
            << QString::fromUtf8("Nicht kopiert:\n\\\\server\\zeichnungen\\Prüfberichte\\Änderungen\\"
                                 "387-123-05_Prüfbericht.pdf: Zieldatei existiert bereits !")
            << QString::fromUtf8("387-123-05_Prüfbericht.pdf:");
    }
    void linesBreakBetweenWordsOrInsideAPathTooWideForALine()
    {
        QFETCH(QString, text);
        QFETCH(QString, whole);
        const qsizetype wholeAt = text.indexOf(whole);
        QVERIFY(wholeAt >= 0);
        const QFontMetricsF metrics(kFont);
        for (int width = 40; width <= 900; width += 3) {
            const QList<qsizetype> starts = messageLineStarts(text, metrics, width);
            QCOMPARE(starts.value(0, -1), 0);
            for (qsizetype n = 1; n < starts.size(); ++n) {
                const qsizetype at = starts[n];
                QVERIFY(at > starts[n - 1]);
                const QString why = fault(text, at, width);
                QVERIFY2(why.isEmpty(),
                         qPrintable(QStringLiteral("%1 px: %2: ...%3|%4...")
                                        .arg(width)
                                        .arg(why, text.mid(at - 12, 12), text.mid(at, 12))));
                if (advance(text, wholeAt, wholeAt + whole.size()) <= width)
                    QVERIFY2(at <= wholeAt || at >= wholeAt + whole.size(), qPrintable(QString::number(width)));
            }
            // Every line but one wider than the line width has room, which a
            // single character that is wider yet still gets.
            for (qsizetype n = 0; n < starts.size(); ++n) {
                qsizetype end = n + 1 < starts.size() ? starts[n + 1] : text.size();
                while (end > starts[n] && text[end - 1].isSpace())
                    --end;
                QVERIFY(end - starts[n] <= 1 || advance(text, starts[n], end) <= width);
            }
        }
    }

    // The box holds the message exactly, shows it in the windows' typeface,
    // wide enough for its longest path up to most of the screen.
    void boxHoldsTheMessageAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path"); // kept on one line
        QTest::newRow("short") << QStringLiteral("Kein Treffer !") << QString();
        QTest::newRow("copy") << QStringLiteral("Nicht kopiert:\n") + kLongPath
                + QStringLiteral(": Zieldatei existiert bereits !")
                              << kLongPath + u':';
        QTest::newRow("move") << QStringLiteral("Datei ") + kLongPath
                + QStringLiteral(" wurde nach /tmp/ziel/ verschoben")
                              << kLongPath;
        QTest::newRow("markup-like name") << QStringLiteral("Datei /srv/<b>a&amp;b</b>.dwg wurde gelöscht")
                                          << QStringLiteral("/srv/<b>a&amp;b</b>.dwg");
    }
    void boxHoldsTheMessageAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        MessageBox box(QMessageBox::Critical, text, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.text(), text);
        QCOMPARE(box.windowTitle(), QStringLiteral("Kelvo"));
        MessageLabel* label = box.messageLabel();
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), text);
        const auto* toolkits = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(toolkits && !toolkits->isVisible());
        QCOMPARE(QFontInfo(label->font()).family(), QFontInfo(kFont).family());
        QCOMPARE(label->font().pointSizeF(), kFont.pointSizeF());
        const QScreen* screen = box.screen();
        QVERIFY(box.frameGeometry().width() <= screen->availableGeometry().width());
        // All of the text is shown, the path on one line.
        const QMargins margins = label->contentsMargins();
        const int lineWidth = label->contentsRect().width();
        const QList<qsizetype> starts = messageLineStarts(text, QFontMetricsF(label->font()), lineWidth);
        QVERIFY(label->height() >= int(starts.size()) * label->fontMetrics().lineSpacing() + margins.top());
        if (!path.isEmpty()) {
            const qsizetype at = text.indexOf(path);
            for (qsizetype start : starts)
                QVERIFY2(start <= at || start >= at + path.size(), qPrintable(QString::number(lineWidth)));
        }

        QGuiApplication::clipboard()->clear();
        QTest::keySequence(&box, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // A path wider than most of the screen breaks after its separators, in a
    // box that stays on the screen.
    void pathWiderThanTheScreenBreaksAfterSeparators()
    {
        QString path;
        while (QFontMetricsF(kFont).horizontalAdvance(path) < 2.5 * QGuiApplication::primaryScreen()->size().width())
            path += QStringLiteral("/unterordner-387-123");
        const QString text = QStringLiteral("Datei ") + path + QStringLiteral("/387-123.dwg wurde gelöscht !");
        MessageBox box(QMessageBox::NoIcon, text, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QRect screen = box.screen()->availableGeometry();
        QVERIFY(box.frameGeometry().width() <= screen.width());
        QVERIFY(box.width() >= screen.width() * 3 / 4);
        const int lineWidth = box.messageLabel()->contentsRect().width();
        const QList<qsizetype> starts = messageLineStarts(text, QFontMetricsF(box.messageLabel()->font()), lineWidth);
        QVERIFY(starts.size() >= 3);
        for (qsizetype n = 1; n < starts.size(); ++n)
            QVERIFY(text[starts[n] - 1] == u'/' || text[starts[n] - 1] == u' ');
        QCOMPARE(box.text(), text);
    }
};

QTEST_MAIN(TestMessageText)
#include "test_message_text.moc"
