// The windows at a scale factor of 1.5, as on a screen set to 150 %: the
// border of every list and text box is drawn whole, its bottom line included.

#include "infodialog/form2.h"
#include "mainwindow/form1.h"
#include "tests/support/window_test_env.h"
#include "widgets/hit_list.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>

// Grabs each window as an image and compares, for each framed box, a pixel of the left border with
// one of the bottom border. A different colour means the bottom line was cut off.
class TestScaledWindows : public QObject {
    Q_OBJECT
private slots:
    void listAndTextBoxBordersAreWhole()
    {
        WindowTestEnv env;
        env.writeProgramFile(QStringLiteral("suchpfad.txt"), {});
        Form1 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(w.childrenRect().united(w.rect()).size()); // every control in view
        w.List1->show();
        w.Frame2->show();
        Form2* info = w.form2();
        info->show();
        QVERIFY(QTest::qWaitForWindowExposed(info));

        QStringList broken;
        for (QWidget* window : {static_cast<QWidget*>(&w), static_cast<QWidget*>(info)}) {
            const QImage picture = window->grab().toImage();
            const qreal scale = picture.devicePixelRatio();
            // At a whole scale no edge would fall between two pixels, and the test would prove
            // nothing.
            QCOMPARE(scale, 1.5);
            for (QAbstractScrollArea* box : window->findChildren<QAbstractScrollArea*>()) {
                if (!box->isVisibleTo(window) || box->frameWidth() == 0)
                    continue;
                const QRect r(box->mapTo(window, QPoint(0, 0)), box->size());
                // Edges are rounded outwards to the device pixels they touch: a left edge at 11
                // gives 16.5 and so column 16, a lower edge at 31 gives 46.5 and so row 46.
                const int left = int(std::floor(r.left() * scale));
                const int bottom = int(std::ceil((r.top() + r.height()) * scale)) - 1;
                const QRgb border = picture.pixel(left, int((r.top() + r.height() / 2) * scale));
                if (picture.pixel(int((r.left() + r.width() / 3) * scale), bottom) != border)
                    broken << box->objectName();
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1String(", "))));
    }
};

int main(int argc, char* argv[])
{
    // Qt reads the scale factor when the application object is made, so it must be set before
    // that; hence a main of its own.
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestScaledWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scaled_windows.moc"
