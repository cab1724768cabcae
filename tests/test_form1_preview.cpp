// The preview window from the real main window offscreen: Alt+P and the hit
// list's "Vorschau" open and close it, it follows the current hit through
// clicks, double-clicks and the arrow keys, the main window keeps its layout
// and never waits for a share that hangs, and the preview's place and size
// come back at the next start.

#include "core/stored_options.h"
#include "mainwindow/form1.h"
#include "preview/preview_texts.h"
#include "preview/preview_window.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/shown_form1.h"
#include "tests/support/stalling_share.h"
#include "widgets/hit_list.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using kelvo::preview::PreviewWindow;
namespace texts = kelvo::preview::texts;

namespace {

const QColor kRed(220, 20, 20);
const QColor kBlue(20, 30, 210);

QColor shownCentre(const PreviewWindow* w)
{
    const QImage image = w->pictureLabel()->pixmap().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b)
{
    return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

// The main window over a red and a blue drawing picture and a folder, and any
// further hits, with a thumbnail cache of its own.
struct PreviewForm1 : ShownForm1 {
    explicit PreviewForm1(const std::vector<QString>& moreHits = {})
    {
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        tree.add("387-123/");
        for (auto [name, colour] : {std::pair{"387-123-01.png", kRed}, std::pair{"387-123-02.png", kBlue}}) {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(colour);
            image.save(path(QString::fromLatin1(name)));
        }
        std::vector<QString> hits = {path("387-123-01.png"), path("387-123-02.png"), path("387-123")};
        hits.insert(hits.end(), moreHits.begin(), moreHits.end());
        openWithHits({tree.path()}, hits);
        activateMain();
    }
    // As the window system does when the user comes back to the main window,
    // or when a window above it closes; offscreen, none is activated then.
    void activateMain()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    ~PreviewForm1()
    {
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    }

    PreviewWindow* preview() const { return w->findChild<PreviewWindow*>(); }
    bool previewShown() const { return preview() && preview()->isVisible(); }
    void altP(QWidget* where) { QTest::keyClick(where, Qt::Key_P, Qt::AltModifier); }

    // The "Vorschau" entry of the menu that a right click on a row brings up.
    QAction* previewEntry(int row)
    {
        QTest::mouseClick(w->windowHandle(), Qt::RightButton, {}, inWindow(rowCentre(row)));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Vorschau"))
                return a;
        return nullptr;
    }
    void choosePreviewEntry(int row, bool checkedBefore)
    {
        QAction* entry = previewEntry(row);
        QVERIFY(entry);
        QVERIFY(entry->isEnabled());
        QCOMPARE(entry->isChecked(), checkedBefore);
        entry->trigger();
        QApplication::activePopupWidget()->close();
        activateMain();
    }

    QTemporaryDir cache;
};

} // namespace

class TestForm1Preview : public QObject {
    Q_OBJECT

private slots:
    void altPOpensAndClosesWithoutChangingTheMainWindow();
    void menuEntryOpensAndClosesIt();
    void followsTheCurrentHit();
    void placeAndSizeComeBackAtTheNextStart();
    void movesAlongWhenTheNotesWidenTheWindow();
    void hitOnAHangingShareLeavesTheListUsable();
};

void TestForm1Preview::altPOpensAndClosesWithoutChangingTheMainWindow()
{
    PreviewForm1 f;
    const QRect mainBefore = f.w->geometry();
    const QRect listBefore = f.w->List1->geometry();
    QVERIFY(!f.previewShown());

    f.click(0);
    f.altP(f.w->List1);
    QTRY_VERIFY(f.previewShown());
    QVERIFY(f.preview()->isWindow());
    QVERIFY(!f.preview()->isModal());
    QVERIFY(f.preview()->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(f.preview()->parentWidget(), f.w.get());
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123-01.png"));
    QTRY_VERIFY(near(shownCentre(f.preview()), kRed));
    QCOMPARE(f.w->geometry(), mainBefore);
    QCOMPARE(f.w->List1->geometry(), listBefore);

    // Resizable: no fixed size.
    QVERIFY(f.preview()->minimumSize() != f.preview()->maximumSize());

    f.altP(f.w->Combo1);
    QVERIFY(!f.previewShown());
    f.activateMain();
    f.altP(f.w->Command1);
    QVERIFY(f.previewShown());

    // The key closes it also from the preview itself.
    f.preview()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.preview()));
    f.altP(f.preview());
    QVERIFY(!f.previewShown());
    QCOMPARE(f.w->geometry(), mainBefore);
}

void TestForm1Preview::menuEntryOpensAndClosesIt()
{
    PreviewForm1 f;
    f.click(1);
    // The right click makes no entry current: the preview shows the current hit.
    f.choosePreviewEntry(0, false);
    QTRY_VERIFY(f.previewShown());
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123-02.png"));
    QTRY_VERIFY(near(shownCentre(f.preview()), kBlue));

    f.choosePreviewEntry(1, true);
    QVERIFY(!f.previewShown());

    // Closed by other means (its own Escape), the entry opens it again.
    f.altP(f.w->List1);
    QVERIFY(f.previewShown());
    QTest::keyClick(f.preview(), Qt::Key_Escape);
    QVERIFY(!f.previewShown());
    f.activateMain();
    f.choosePreviewEntry(2, false);
    QVERIFY(f.previewShown());
}

void TestForm1Preview::followsTheCurrentHit()
{
    PreviewForm1 f;
    // Opened before any hit was clicked, it shows nothing and waits.
    f.altP(f.w->List1);
    QVERIFY(f.previewShown());
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau"));

    f.click(0);
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123-01.png"));
    QTRY_VERIFY(near(shownCentre(f.preview()), kRed));

    QTest::keyClick(f.w->List1, Qt::Key_Down);
    QCOMPARE(f.w->Label3->text(), f.path("387-123-02.png"));
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123-02.png"));
    QTRY_VERIFY(near(shownCentre(f.preview()), kBlue));

    QTest::keyClick(f.w->List1, Qt::Key_Down);
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123"));
    QTRY_VERIFY(f.preview()->textLabel()->text().contains(texts::kNoPreviewForFolder));

    QTest::keyClick(f.w->List1, Qt::Key_Up);
    QTRY_VERIFY(near(shownCentre(f.preview()), kBlue));

    // A double-click opens the hit and shows it too.
    f.doubleClick(0);
    QCOMPARE(f.env.desktop.opened.size(), 1);
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123-01.png"));
    QTRY_VERIFY(near(shownCentre(f.preview()), kRed));

    // Closed, it no longer follows; opened again, it shows the hit current then.
    f.altP(f.w->List1);
    QVERIFY(!f.previewShown());
    f.activateMain();
    f.click(1);
    f.altP(f.w->List1);
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123-02.png"));
    QTRY_VERIFY(near(shownCentre(f.preview()), kBlue));

    // A new search keeps the current hit, and so does the preview.
    f.search(QStringLiteral("387-123-01"));
    QTRY_VERIFY(!f.w->cmdStop->isEnabled());
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - 387-123-02.png"));
}

void TestForm1Preview::placeAndSizeComeBackAtTheNextStart()
{
    PreviewForm1 f;
    QCOMPARE(WindowTestEnv::setting(kelvo::options::kPreviewGeometry), QStringLiteral("<absent>"));
    f.altP(f.w->List1);
    QVERIFY(f.previewShown());
    const QRect chosen(f.w->frameGeometry().right() + 40, 60, 515, 377);
    f.preview()->setGeometry(chosen);
    QTRY_COMPARE(f.preview()->geometry(), chosen);

    // Closing the main window with the preview open stores its place.
    f.w->close();
    QVERIFY(WindowTestEnv::setting(kelvo::options::kPreviewGeometry) != QStringLiteral("<absent>"));
    f.w.reset();

    f.open({f.tree.path()});
    f.activateMain();
    f.altP(f.w->Combo1);
    QVERIFY(f.previewShown());
    QTRY_COMPARE(f.preview()->geometry(), chosen);

    // Moved again and closed by the key: stored once more.
    const QRect moved = chosen.translated(25, 30);
    f.preview()->setGeometry(moved);
    QTRY_COMPARE(f.preview()->geometry(), moved);
    f.altP(f.w->Combo1);
    f.w.reset();
    f.open({f.tree.path()});
    f.activateMain();
    f.altP(f.w->Combo1);
    QTRY_COMPARE(f.preview()->geometry(), moved);
}

// "Notizen" widens the main window: the preview keeps beside it, so that the
// notes stay in reach.
void TestForm1Preview::movesAlongWhenTheNotesWidenTheWindow()
{
    PreviewForm1 f;
    f.w->move(0, 0);
    f.altP(f.w->List1);
    QVERIFY(f.previewShown());
    const auto beside = [&] {
        const QRect main = f.w->frameGeometry();
        const QRect preview = f.preview()->frameGeometry();
        return preview.left() > main.right() && preview.top() == main.top();
    };
    QTRY_VERIFY(beside());
    const int widthBefore = f.w->width();
    QTest::mouseClick(f.w->Command6, Qt::LeftButton);
    QTRY_VERIFY(f.w->width() > widthBefore);
    QTRY_VERIFY(beside());
    QTest::mouseClick(f.w->Command6, Qt::LeftButton);
    QTRY_COMPARE(f.w->width(), widthBefore);
    QTRY_VERIFY(beside());
}

// The share's reads never answer: the click on its hit returns at once, the
// preview says it is loading, and the next hits show as ever.
void TestForm1Preview::hitOnAHangingShareLeavesTheListUsable()
{
#ifndef STALLING_FS
    QSKIP("built without FUSE");
#else
    QTemporaryDir source;
    // Declared before the window, so that the window goes first, without
    // waiting for the reads that are still stuck in the share.
    StallingShare share(QStringLiteral(STALLING_FS), source.path());
    if (!share.isMounted())
        QSKIP("FUSE cannot be mounted here");
    PreviewForm1 f({share.file("haengt.pdf"), share.file("haengt.tif")});
    f.click(0);
    f.altP(f.w->List1);
    QTRY_VERIFY(near(shownCentre(f.preview()), kRed));

    f.click(3);
    QCOMPARE(f.w->Label3->text(), share.file("haengt.pdf"));
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - haengt.pdf"));
    QTRY_VERIFY(f.preview()->textLabel()->text().contains(texts::kLoading));
    QTest::keyClick(f.w->List1, Qt::Key_Down);
    QCOMPARE(f.preview()->windowTitle(), QStringLiteral("Vorschau - haengt.tif"));
    QTRY_VERIFY(f.preview()->textLabel()->text().contains(texts::kLoading));

    f.click(1);
    QTRY_VERIFY(near(shownCentre(f.preview()), kBlue));
    f.click(3);
    QTRY_VERIFY(f.preview()->textLabel()->text().contains(texts::kLoading));
    f.click(0);
    QTRY_VERIFY(near(shownCentre(f.preview()), kRed));
    QVERIFY(f.env.desktop.messages.isEmpty());
#endif
}

QTEST_MAIN(TestForm1Preview)
#include "test_form1_preview.moc"
