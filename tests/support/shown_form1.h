#pragma once
// The main window as the window tests use it: shown, over a tree of its own,
// with a program directory and a settings store of their own and the recording
// desktop in place of message boxes and the opener.

#include "mainwindow/form1.h"
#include "tests/support/hit_entries.h"
#include "tests/support/temp_tree.h"
#include "tests/support/window_test_env.h"
#include "widgets/hit_list.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>
#include <vector>

struct ShownForm1 {
    // Starts the window with suchpfad.txt holding these lines; the settings
    // are those stored before.
    void open(const QStringList& searchPaths)
    {
        env.writeProgramFile(QStringLiteral("suchpfad.txt"), searchPaths.join(QLatin1Char('\n')).toUtf8());
        w = std::make_unique<Form1>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    // Starts it as open() does, with List1 showing these hits as after a
    // search, and nothing recorded yet.
    void openWithHits(const QStringList& searchPaths, const std::vector<QString>& hits)
    {
        open(searchPaths);
        addEntries(*w->List1, hits);
        w->List1->show();
        env.desktop.reset();
    }

    // A folder or file of the tree, in the lossless form.
    QString path(const QString& relative) const { return tree.path() + u'/' + relative; }

    void search(const QString& query, bool withEnter = false)
    {
        w->Combo1->setEditText(query);
        if (withEnter)
            QTest::keyClick(w->Combo1, Qt::Key_Return);
        else
            QTest::mouseClick(w->Command3, Qt::LeftButton);
    }

    QPoint rowCentre(int row) const { return w->List1->visualRect(w->List1->model()->index(row, 0)).center(); }
    QPoint inWindow(QPoint viewportPos) const { return w->List1->viewport()->mapTo(w.get(), viewportPos); }
    // Clicks go through the window system, as a user's do.
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, modifiers, inWindow(rowCentre(row)));
    }
    // A plain click on the first row, Ctrl+clicks on the others.
    void select(const QList<int>& rows)
    {
        for (int i = 0; i < rows.size(); ++i)
            click(rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    }
    void doubleClick(int row)
    {
        QWidget* viewport = w->List1->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(row));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCentre(row));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(row));
    }

    WindowTestEnv env;
    TempTree tree;
    std::unique_ptr<Form1> w;
};
