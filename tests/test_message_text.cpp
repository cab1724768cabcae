// Where the lines of a message break, laid out as the message box lays out
// its text, at every width from narrow to wide.

#include "widgets/message_text.h"

#include <QApplication>
#include <QFont>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>

using namespace kelvo;

namespace {

bool isMark(QChar c) { return c == QChar(0x2060) || c == QChar(0x200B); }

// The places in text (as written) where a line of the shown text begins, the
// first line aside.
QList<qsizetype> lineStarts(const QString& shown, int width)
{
    QTextLayout layout(shown, QApplication::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.textStart() > 0) {
            const QStringView before = QStringView(shown).left(line.textStart());
            starts << before.size() - std::count_if(before.begin(), before.end(), isMark);
        }
    }
    layout.endLayout();
    return starts;
}

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

} // namespace

class TestMessageText : public QObject {
    Q_OBJECT
private slots:
    void linesBreakBetweenWordsOrAfterASeparatorOfALongPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("whole"); // a part that no line may split
        QTest::newRow("target missing") << QStringLiteral(
            "Verzeichnis nicht verfügbar ! Geben Sie die richtige Form ein z.B.: C:\\temp\\ ")
                                        << QStringLiteral("C:\\temp\\");
        QTest::newRow("short path") << QStringLiteral("Datei /srv/387-123-05.dwg wurde gelöscht")
                                    << QStringLiteral("/srv/387-123-05.dwg");
        QTest::newRow("long paths") << QStringLiteral(
            "Datei /srv/zeichnungen/projekte-2024/kunde_mueller/baugruppe-387-123/einzelteile/"
            "387-123-02-lagerdeckel_rev-b.dwg wurde nach /home/anwender/ziel/"
            "387-123-02-lagerdeckel_rev-b.dwg verschoben")
                                    << QStringLiteral("387-123-02-lagerdeckel_rev-b.dwg");
        QTest::newRow("server path, umlauts")
            << QString::fromUtf8("Nicht kopiert:\n\\\\server\\zeichnungen\\Prüfberichte\\Änderungen\\"
                                 "387-123-05_Prüfbericht.pdf: Zieldatei existiert bereits !")
            << QString::fromUtf8("387-123-05_Prüfbericht.pdf:");
    }
    void linesBreakBetweenWordsOrAfterASeparatorOfALongPath()
    {
        QFETCH(QString, text);
        QFETCH(QString, whole);
        const QString shown = keepPathsTogether(text);
        QString read = shown;
        read.removeIf(isMark);
        QCOMPARE(read, text);

        const qsizetype wholeAt = text.indexOf(whole);
        QVERIFY(wholeAt >= 0);
        for (int width = 60; width <= 700; width += 3) {
            for (qsizetype at : lineStarts(shown, width)) {
                const QChar before = text[at - 1];
                const qsizetype wordStart = text.lastIndexOf(QRegularExpression(QStringLiteral("\\s")), at - 1) + 1;
                const qsizetype wordEnd = text.indexOf(QRegularExpression(QStringLiteral("\\s")), at);
                const qsizetype wordLength = (wordEnd < 0 ? text.size() : wordEnd) - wordStart;
                const bool betweenWords = before.isSpace();
                const bool inALongPath = isSeparator(before) && wordLength > 40;
                QVERIFY2(
                    betweenWords || inALongPath,
                    qPrintable(
                        QStringLiteral("%1 px: ...%2|%3...").arg(width).arg(text.mid(at - 12, 12), text.mid(at, 12))));
                QVERIFY2(at <= wholeAt || at >= wholeAt + whole.size(), qPrintable(QString::number(width)));
            }
        }
    }
};

QTEST_MAIN(TestMessageText)
#include "test_message_text.moc"
