/*
 * Exercises the small notice that frmSplash shows when a search finds nothing: its look, its place
 * on the screen, and the ways it closes, by timer, click or key. The tests get it from showNotice,
 * which hands back the notice already open or makes a new one, and ask openNotice whether one is
 * still up. That open notice is state shared by all tests, so cleanup closes it after each.
 * Closing takes effect for openNotice at once, but the object is deleted later from the event
 * loop, so tests hold it in a QPointer where they wait for its end.
 */
#include "mainwindow/frmsplash.h"

#include "mainwindow/form1.h"
#include "tests/support/window_test_env.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

QTimer* timerOf(frmSplash* notice) { return notice->findChild<QTimer*>("Timer1"); }

// Counts visible notices only, so a closed one still waiting for its deletion does not add to the
// number.
int openNotices()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<frmSplash*>(w) && w->isVisible();
    return n;
}

} // namespace

class TestNoHitNotice : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row. A notice left open would be
    // handed to the next test by showNotice, with part of its four seconds gone.
    void cleanup()
    {
        if (frmSplash* open = frmSplash::openNotice())
            open->close();
        // Deletes closed notices now, whichever object they are, instead of leaving them for an
        // event loop that the next test may or may not run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void looksLikeOnePanelWithoutTitleBar()
    {
        frmSplash* notice = frmSplash::showNotice();
        QVERIFY(notice->isWindow());
        QCOMPARE(notice->objectName(), QString("frmSplash"));
        QVERIFY(notice->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(notice->contentsRect().size(), QSize(255, 157));
        // Equal limits mean the window cannot be resized.
        QCOMPARE(notice->minimumSize(), notice->maximumSize());
        QCOMPARE(notice->palette().color(QPalette::Window), QColor("#FFFF80"));
        QVERIFY(notice->autoFillBackground());
        QVERIFY(notice->windowTitle().isEmpty());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("text");
        QTest::newRow("verdict") << "Label1" << QRect(8, 16, 241, 17) << true << QString::fromUtf8("Kein Treffer !");
        QTest::newRow("advice") << "Label2" << QRect(16, 40, 217, 65) << false
                                << QString::fromUtf8(
                                       "Versuchen Sie eventuell die Eingabe zu optimieren. Verwenden Sie den "
                                       "Platzhalter * (an Stelle der Trennungszeichen - oder _ ) und geben Sie nur "
                                       "einen Teil des Namens ein (z.B. \" *111 \") !");
        QTest::newRow("closing hint")
            << "Label3" << QRect(24, 112, 209, 41) << true
            << QString::fromUtf8(
                   "Zum Schliessen dieser Dialogbox klicken Sie in die Box oder drücken Sie eine Taste !");
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(bool, bold);
        QFETCH(QString, text);
        frmSplash* notice = frmSplash::showNotice();
        auto* label = notice->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // A child's geometry counts from the outer corner of the notice, frame included, while the
        // expected places count from inside the frame. With a frame one pixel wide, a label at (9,
        // 17) compares as (8, 16).
        QCOMPARE(label->geometry().translated(-notice->contentsRect().topLeft()), place);
        QCOMPARE(label->font().bold(), bold);
        // This is the family asked for, not the face found for it, so it holds on systems without
        // that font too.
        QCOMPARE(label->font().family(), QString("MS Sans Serif"));
        QCOMPARE(label->font().pointSizeF(), 8.25);
        QCOMPARE(label->font().stretch(), int(QFont::AnyStretch));
        QVERIFY(label->alignment() & Qt::AlignHCenter);
        QVERIFY(label->wordWrap());
        // Whatever face stands in for the requested one, no line is cut off.
        const QRect needed =
            label->fontMetrics().boundingRect(label->contentsRect(), int(label->alignment()) | Qt::TextWordWrap, text);
        QVERIFY2(needed.height() <= label->contentsRect().height(), qPrintable(label->font().toString()));
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), QColor("#FFFF80"));
    }

    // The same face stands in for "MS Sans Serif" as in the main window.
    void typefaceIsTheMainWindows()
    {
        WindowTestEnv env;
        env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
        const Form1 main;
        // QFontInfo tells the face really in use, where QFont::family would only repeat the name
        // requested.
        const QString family = QFontInfo(main.font()).family();
        frmSplash* notice = frmSplash::showNotice();
        for (const QLabel* label : notice->findChildren<QLabel*>())
            QCOMPARE(QFontInfo(label->font()).family(), family);
    }

    void opensCentredOnScreen()
    {
        frmSplash* notice = frmSplash::showNotice();
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        const QPoint screenCentre = notice->screen()->availableGeometry().center();
        // Centres are whole pixels, so rounding may put them one apart. The sum of both axes is
        // tested: one pixel off across and one down gives 2 and fails.
        QVERIFY((notice->frameGeometry().center() - screenCentre).manhattanLength() <= 1);
    }

    void timerClosesAfterFourSeconds()
    {
        QPointer<frmSplash> notice = frmSplash::showNotice();
        QTimer* timer = timerOf(notice);
        QVERIFY(timer);
        // Has to be read before the timer is started again below, since start(1) replaces the
        // interval.
        QCOMPARE(timer->interval(), 4000);
        QVERIFY(timer->isActive());
        QVERIFY(timer->isSingleShot());

        timer->start(1); // let the tick come now instead of in four seconds
        // Waits for the deletion, not just the hiding; the wait also runs the event loop that the
        // timer needs to fire.
        QTRY_VERIFY(notice.isNull());
        QVERIFY(!frmSplash::openNotice());
    }

    void clickCloses_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("background") << QString();
        QTest::newRow("Label1") << "Label1";
        QTest::newRow("Label2") << "Label2";
        QTest::newRow("Label3") << "Label3";
    }
    void clickCloses()
    {
        QFETCH(QString, target);
        QPointer<frmSplash> notice = frmSplash::showNotice();
        QWidget* widget = target.isEmpty() ? static_cast<QWidget*>(notice) : notice->findChild<QLabel*>(target);
        // The background: a corner outside every label.
        const QPoint at = target.isEmpty() ? QPoint(3, notice->height() - 3) : widget->rect().center();
        // Guards the background row: if a label covered the point, the click would test that label
        // instead. The leftmost label begins 8 pixels in, so x = 3 passes beside them all.
        QVERIFY(!target.isEmpty() || !notice->childAt(at));
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        // Checked without running the event loop, so the click itself must end the notice; only
        // its deletion may come later.
        QVERIFY(!frmSplash::openNotice());
        QTRY_VERIFY(notice.isNull());
    }

    // The keys that close are those that type a character, with Enter, Escape and Backspace among
    // them; arrows, function keys and a modifier alone leave the notice open.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("space") << int(Qt::Key_Space) << true;
        QTest::newRow("letter") << int(Qt::Key_K) << true;
        QTest::newRow("digit") << int(Qt::Key_3) << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << true;
        QTest::newRow("arrow") << int(Qt::Key_Down) << false;
        QTest::newRow("F1") << int(Qt::Key_F1) << false;
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        frmSplash* notice = frmSplash::showNotice();
        // Without activation no widget in the notice has the focus, and the key would reach
        // nobody.
        QVERIFY(QTest::qWaitForWindowActive(notice));
        // Through the window, as the platform delivers it: to whatever has the focus.
        QTest::keyClick(notice->windowHandle(), Qt::Key(key));
        QCOMPARE(frmSplash::openNotice() == nullptr, closes);
    }

    void showingAgainKeepsTheFirstFourSeconds()
    {
        frmSplash* first = frmSplash::showNotice();
        // Lets the timer run down visibly, so that a restart can be told from a timer left alone.
        QTest::qWait(100);
        const int remaining = timerOf(first)->remainingTime();
        QVERIFY(remaining < 4000);
        // Takes the activation away from the notice, so that showing it again has to bring it back
        // to the front.
        QWidget mainWindow;
        mainWindow.show();
        mainWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow));

        QCOMPARE(frmSplash::showNotice(), first);
        QVERIFY(QTest::qWaitForWindowActive(first));
        QCOMPARE(openNotices(), 1);
        // A restarted timer would be back near 4000, above the roughly 3900 noted before.
        QVERIFY(timerOf(first)->remainingTime() <= remaining);
    }

    void afterClosingANewNoticeStartsAfresh()
    {
        QPointer<frmSplash> first = frmSplash::showNotice();
        QTest::keyClick(first.data(), Qt::Key_Escape);
        // Shown again before the closed one is even deleted.
        frmSplash* second = frmSplash::showNotice();
        QVERIFY(second != first.data());
        QVERIFY(second->isVisible());
        QCOMPARE(timerOf(second)->interval(), 4000);
        QVERIFY(timerOf(second)->remainingTime() > 3000);
        // Deleting the first notice comes after the second is shown, and must not take the second
        // with it, which the count below confirms.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(openNotices(), 1);
    }
};

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestNoHitNotice)
#include "test_no_hit_notice.moc"
