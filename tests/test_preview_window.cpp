// The preview window offscreen, with the real worker: what it shows, that it
// follows the file it is given, that stale previews never show, that its place
// is kept, and that it stays usable while a share hangs.

#include "core/stored_options.h"
#include "preview/preview_texts.h"
#include "preview/preview_window.h"
#include "preview/preview_worker.h"
#include "tests/support/dwg_builder.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/stalling_share.h"
#include "tests/support/window_test_env.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvo::preview;

namespace {

const QColor kRed(220, 20, 20);
const QColor kBlue(20, 30, 210);

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage shownPicture(const PreviewWindow& w) { return w.pictureLabel()->pixmap().toImage(); }

QColor centreOf(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b)
{
    return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

class TestPreviewWindow : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    QTemporaryDir cache;
    QString png, pdf, dwgFile, folder;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        png = files.filePath("387-123-01.png");
        QVERIFY(filled(300, 200, kRed).save(png));
        pdf = files.filePath("387-123-02.pdf");
        fixtures::writePdf(pdf, kBlue);
        dwgFile = files.filePath("387-123-03.dwg");
        dwg::Layout layout;
        layout.entries = {{dwg::kBmp, dwg::dibOf(filled(160, 120, kRed)), {}, {}}};
        QVERIFY(writeFile(dwgFile, dwg::build(layout)));
        folder = files.filePath("387-123");
        QVERIFY(QDir().mkpath(folder));
    }

    void isAToolWindowOfItsParent()
    {
        WindowTestEnv env;
        QWidget main;
        PreviewWindow w(&main);
        QCOMPARE(w.objectName(), QStringLiteral("Vorschau"));
        QVERIFY(w.isWindow());
        QCOMPARE(w.windowType(), Qt::Tool);
        QCOMPARE(w.parentWidget(), &main);
        QVERIFY(!w.isModal());
        w.showFile(png);
        QCOMPARE(w.windowTitle(), QStringLiteral("Vorschau - 387-123-01.png"));
        QVERIFY(!w.pictureLabel()->accessibleName().isEmpty());
        QVERIFY(!w.textLabel()->accessibleName().isEmpty());
    }

    // Each kind in turn, as the current hit moves; a folder says so in words.
    void followsTheFileItIsGiven()
    {
        WindowTestEnv env;
        QWidget main;
        main.show();
        PreviewWindow w(&main);
        w.show();

        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        QVERIFY(w.textLabel()->text().contains("387-123-01.png"));
        QVERIFY(w.textLabel()->text().contains("Datentyp: .png"));
        QVERIFY(w.pictureLabel()->accessibleDescription().contains("387-123-01.png"));

        w.showFile(folder);
        QCOMPARE(w.windowTitle(), QStringLiteral("Vorschau - 387-123"));
        QTRY_VERIFY(w.textLabel()->text().contains(texts::kNoPreviewForFolder));
        QVERIFY(w.textLabel()->text().contains("Ordner"));
        QVERIFY(w.pictureLabel()->pixmap().isNull());
        QCOMPARE(w.pictureLabel()->accessibleDescription(), texts::kNoPreviewForFolder.toString());
        QVERIFY(w.textLabel()->accessibleName().contains(texts::kNoPreviewForFolder));

        w.showFile(dwgFile);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        QVERIFY(!w.textLabel()->text().contains(texts::kNoPreviewForFolder));

        // Hidden, it only keeps the path; shown again, the preview comes.
        w.hide();
        w.showFile(pdf);
        QVERIFY(w.windowTitle().endsWith("387-123-02.pdf"));
        w.show();
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kBlue));

        // A larger window gets a larger picture.
        const int before = shownPicture(w).height();
        w.resize(w.width() + 200, w.height() + 300);
        QTRY_VERIFY(shownPicture(w).height() > before + 200);
        QVERIFY(env.desktop.messages.isEmpty());
    }

    // Only the latest request's preview ever arrives.
    void stalePreviewsAreDropped()
    {
        PreviewWorker worker;
        QSignalSpy spy(&worker, &PreviewWorker::ready);
        std::uint64_t last = 0;
        for (int i = 0; i < 60; ++i)
            last = worker.request({i % 3 == 0 ? pdf : i % 3 == 1 ? png : dwgFile, QSize(300, 300), 1.0});
        QTRY_VERIFY(!spy.isEmpty() && !spy.last().at(1).value<Preview>().provisional);
        QTest::qWait(100);
        for (const QList<QVariant>& result : spy)
            QCOMPARE(result.at(0).value<std::uint64_t>(), last);
        QVERIFY(near(centreOf(spy.last().at(1).value<Preview>().image), kRed)); // the DWG
    }

    void placeAndSizeAreKept()
    {
        WindowTestEnv env;
        QWidget main;
        {
            PreviewWindow w(&main);
            w.show();
            w.setGeometry(140, 160, 510, 430);
            QTRY_COMPARE(w.size(), QSize(510, 430));
            w.close();
        }
        QVERIFY(WindowTestEnv::setting(QString(kelvo::options::kPreviewGeometry)) != "<absent>");
        PreviewWindow again(&main);
        QCOMPARE(again.size(), QSize(510, 430));
        QCOMPARE(again.pos(), QPoint(140, 160));
    }

    // Right of the main window where the screen has room, else left of it,
    // top edges aligned; it moves along when the main window grows or moves.
    void opensBesideTheMainWindowAndFollowsIt_data()
    {
        QTest::addColumn<int>("mainX");
        QTest::addColumn<bool>("right");
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("room on the right") << room.left() + 10 << true;
        QTest::newRow("no room on the right") << room.right() - 260 << false;
    }

    void opensBesideTheMainWindowAndFollowsIt()
    {
        QFETCH(int, mainX);
        QFETCH(bool, right);
        WindowTestEnv env;
        QWidget main;
        main.setGeometry(mainX, 40, 250, 200);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        PreviewWindow w(&main);
        w.resize(300, 200);
        w.show();
        const auto beside = [&] {
            const QRect m = main.frameGeometry();
            const QRect p = w.frameGeometry();
            return p.top() == m.top() && (right ? p.left() > m.right() : p.right() < m.left());
        };
        QTRY_VERIFY(beside());
        main.resize(main.width() + 40, main.height());
        QTRY_VERIFY(beside());
        main.move(main.pos() + QPoint(right ? 30 : -30, 20));
        QTRY_VERIFY(beside());
        QVERIFY(!w.frameGeometry().intersects(main.frameGeometry()));

        // Put over the main window by the user, it stays there.
        const QPoint over = main.frameGeometry().center();
        w.move(over);
        main.resize(main.width() + 20, main.height());
        QTest::qWait(50);
        QCOMPARE(w.pos(), over);
    }

    // Room on neither side for its width: it narrows to the wider side
    // instead of covering the main window.
    void narrowsWhereNeitherSideHoldsIt()
    {
        WindowTestEnv env;
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget main;
        main.setGeometry(room.center().x() - 150, 40, 300, 200);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const int eachSide = (room.width() - main.frameGeometry().width()) / 2 - 8;
        QVERIFY2(eachSide >= 200, "the screen is too small for this test");
        PreviewWindow w(&main);
        w.resize(eachSide + 100, 200);
        w.show();
        QTRY_VERIFY(w.frameGeometry().top() == main.frameGeometry().top());
        QVERIFY(!w.frameGeometry().intersects(main.frameGeometry()));
        QVERIFY(room.contains(w.frameGeometry()));
        QVERIFY(w.frameGeometry().width() <= eachSide + 1);
    }

    // Without a picture: the file's icon and the lines in the middle.
    void withoutAPictureTheIconAndTheLinesAreCentred()
    {
        WindowTestEnv env;
        QWidget main;
        PreviewWindow w(&main);
        w.resize(400, 400);
        w.show();
        w.showFile(folder);
        QTRY_VERIFY(w.textLabel()->text().contains(texts::kNoPreviewForFolder));
        QVERIFY(!w.iconLabel()->pixmap().isNull());
        QVERIFY(w.iconLabel()->isVisible());
        const QPoint iconCentre = w.iconLabel()->mapTo(&w, w.iconLabel()->rect().center());
        const QRect text = QRect(w.textLabel()->mapTo(&w, QPoint(0, 0)), w.textLabel()->size());
        QVERIFY(std::abs(iconCentre.x() - w.width() / 2) < 10);
        QVERIFY(std::abs(text.center().x() - w.width() / 2) < 10);
        QVERIFY(text.top() >= iconCentre.y() && text.bottom() < w.height() * 3 / 4);
        QVERIFY(w.textLabel()->alignment().testFlag(Qt::AlignHCenter));

        w.showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(w)), kRed));
        QVERIFY(!w.iconLabel()->isVisible());
        QVERIFY(w.textLabel()->mapTo(&w, QPoint(0, 0)).y() > w.height() / 2);
    }

    void escapeCloses()
    {
        WindowTestEnv env;
        QWidget main;
        PreviewWindow w(&main);
        w.show();
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    // Removed while its preview is made: a picture (it was open already) or
    // the line that it cannot be read; never a box, never a hang.
    void fileDeletedWhileShown()
    {
        WindowTestEnv env;
        QWidget main;
        PreviewWindow w(&main);
        w.show();
        for (int i = 0; i < 10; ++i) {
            const QString path = files.filePath(QStringLiteral("weg-%1.pdf").arg(i));
            fixtures::writePdf(path, kBlue);
            w.showFile(path);
            QTest::qWait(i);
            QVERIFY(QFile::remove(path));
            QTRY_VERIFY(!shownPicture(w).isNull() || w.textLabel()->text().contains(texts::kUnreadable));
        }
        QVERIFY(env.desktop.messages.isEmpty());
    }

    // Reads that never answer: the window says it is loading, takes the next
    // file at once, and goes away without waiting for the reads.
    void hangingShareLeavesTheWindowUsable()
    {
#ifndef STALLING_FS
        QSKIP("built without FUSE");
#else
        // A TIFF whose pixels lie beyond what the share answers.
        QTemporaryDir source;
        QVERIFY(
            filled(400, 400, kBlue).convertToFormat(QImage::Format_RGB888).save(source.filePath("halb.tif"), "tiff"));
        StallingShare share(QStringLiteral(STALLING_FS), source.path());
        if (!share.isMounted())
            QSKIP("FUSE cannot be mounted here");
        WindowTestEnv env;
        QWidget main;
        main.show();
        auto* w = new PreviewWindow(&main);
        w->show();

        w->showFile(share.file("haengt.pdf"));
        QTRY_VERIFY(w->textLabel()->text().contains(texts::kLoading));
        QVERIFY(w->pictureLabel()->pixmap().isNull());

        w->showFile(png);
        QTRY_VERIFY(near(centreOf(shownPicture(*w)), kRed));
        w->showFile(pdf);
        QTRY_VERIFY(near(centreOf(shownPicture(*w)), kBlue));

        for (const char* name : {"haengt.dwg", "haengt.png", "halb.tif", "haengt.tif"}) {
            w->showFile(share.file(name));
            QTRY_VERIFY(w->textLabel()->text().contains(texts::kLoading));
        }
        w->showFile(dwgFile);
        QTRY_VERIFY(w->textLabel()->text().contains("387-123-03.dwg") && !shownPicture(*w).isNull());

        w->showFile(share.file("haengt.pdf"));
        QTRY_VERIFY(w->textLabel()->text().contains(texts::kLoading));
        delete w; // must not wait for the reads under way
        QVERIFY(env.desktop.messages.isEmpty());
#endif
    }
};

QTEST_MAIN(TestPreviewWindow)
#include "test_preview_window.moc"
