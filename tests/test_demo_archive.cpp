// The demo archive holds drawings that preview as pictures: every PDF, DWG and
// TIFF of samples/ gives one, as the README's pictures show.

#include "preview/preview_maker.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvo::preview;

class TestDemoArchive : public QObject {
    Q_OBJECT

    QTemporaryDir cache; // thumbnails made here, not in the user's cache

private slots:
    void initTestCase()
    {
        QVERIFY(cache.isValid());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    }

    void drawingsPreviewAsPictures()
    {
        QStringList seen;
        QDirIterator files(QStringLiteral(KELVO_SAMPLES), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString suffix = files.fileInfo().suffix().toLower();
            if (suffix != u"pdf" && suffix != u"dwg" && suffix != u"tif")
                continue;
            seen << suffix;
            const Preview p = makePreview({path, QSize(300, 200), 1.0});
            QVERIFY2(!p.image.isNull(), qPrintable(path + QStringLiteral(": ") + p.message));
            // A drawing on white paper: mostly light, with dark lines.
            const QImage small = p.image.convertToFormat(QImage::Format_Grayscale8);
            int dark = 0;
            for (int y = 0; y < small.height(); ++y)
                for (int x = 0; x < small.width(); ++x)
                    dark += qGray(small.pixel(x, y)) < 192;
            QVERIFY2(dark > 50 && dark < small.width() * small.height() / 4, qPrintable(path));
        }
        for (const char* kind : {"pdf", "dwg", "tif"})
            QVERIFY2(seen.contains(QLatin1String(kind)), kind);
    }
};

QTEST_MAIN(TestDemoArchive)
#include "test_demo_archive.moc"
