/*
 * Checks the text and button logic behind a notes field: adding selected hits, adding a base name,
 * and choosing the next width and caption when the button is pressed. Qt Test calls a method
 * ending in _data first and then runs its partner once per row, where QFETCH reads the columns by
 * name. The functions take plain values and return plain values, so no window is needed.
 */
#include "mainwindow/notes.h"

#include <QTest>

using namespace kelvo;

class TestNotes : public QObject {
    Q_OBJECT
private slots:
    void appendSelectedHits_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty notes, two hits")
            << QString() << QStringList{"/z/387-1.dwg", "/z/387-2.dwg"} << "/z/387-1.dwg\r\n/z/387-2.dwg";
        QTest::newRow("default notes, one hit")
            << "Notizen" << QStringList{"/z/387-1.dwg"} << "Notizen\r\n/z/387-1.dwg";
        QTest::newRow("nothing selected") << "Notizen" << QStringList{} << "Notizen";
        // The line break is added without a look at how the notes end, so notes that already end
        // in one get an empty line.
        QTest::newRow("notes ending in a line break") << "a\r\n" << QStringList{"/z/b"} << "a\r\n\r\n/z/b";
    }
    void appendSelectedHits()
    {
        QFETCH(QString, notes);
        QFETCH(QStringList, selected);
        QFETCH(QString, expected);
        // Qualified, because inside the class the bare name finds the test method of the same
        // name.
        QCOMPARE(kelvo::appendSelectedHits(notes, {selected.begin(), selected.end()}), expected);
    }

    void appendBaseNameAlwaysBreaksTheLine()
    {
        // Unlike appendSelectedHits, empty notes get the leading break too.
        QCOMPARE(appendBaseName(QString(), "387-123-05"), QString("\r\n387-123-05"));
        QCOMPARE(appendBaseName("Notizen", "387-123-05"), QString("Notizen\r\n387-123-05"));
    }

    void notesButton_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("newWidth"); // 0: nothing happens
        QTest::addColumn<QString>("caption");
        QTest::newRow("narrow widens") << false << kNarrowWidth << kWideWidth << "<<";
        QTest::newRow("wide narrows") << false << kWideWidth << kNarrowWidth << ">>";
        QTest::newRow("after base-name double-click") << false << kBaseNameWidth << kNarrowWidth << ">>";
        QTest::newRow("dragged narrower") << false << 8000 << kNarrowWidth << ">>";
        // Only exactly kNarrowWidth widens; one twip more already counts as wide and narrows.
        QTest::newRow("one twip off") << false << kNarrowWidth + 1 << kNarrowWidth << ">>";
        // No step is expected, so the caption of this row is not compared.
        QTest::newRow("maximized") << true << kNarrowWidth << 0 << QString();
    }
    void notesButton()
    {
        QFETCH(bool, maximized);
        QFETCH(int, width);
        QFETCH(int, newWidth);
        QFETCH(QString, caption);
        const auto step = notesButtonStep(maximized, width);
        QCOMPARE(step.has_value(), newWidth != 0);
        if (step) {
            QCOMPARE(step->width, newWidth);
            QCOMPARE(step->caption, caption);
        }
    }
};

QTEST_GUILESS_MAIN(TestNotes)
#include "test_notes.moc"
