#pragma once
// The query box: a search started by the button or by Enter, Shift with either
// walking every path live, the history of the queries searched, the clean-up
// of the hit list after each key, and paste.

#include "mainwindow/search_run_state.h"

#include <QObject>

class QComboBox;
class QKeyEvent;
class QPushButton;

namespace kelvo {

class HitList;

class QueryEntry : public QObject {
    Q_OBJECT
public:
    // Form1's controls of the query area, and the hit list it cleans up, under
    // their names there.
    struct Controls {
        QComboBox* Combo1;
        QPushButton* Command3;
        QPushButton* cmd_paste;
        HitList* List1;
    };
    // searchState: the window's search, as its runner holds it.
    QueryEntry(const Controls& controls, const SearchRunState& searchState, QObject* parent);

signals:
    // A search of every search path for the query is asked for; liveWalk: no
    // path answered from an index. Connected directly, it returns once the
    // search has ended.
    void searchRequested(bool liveWalk);

private:
    void searchButtonClicked();
    bool queryKeyPressed(const QKeyEvent& key);
    void pasteIntoQuery();
    bool search(bool liveWalk);
    void cleanHitList();

    Controls m_ui;
    const SearchRunState& m_search;
    Qt::KeyboardModifiers m_searchButtonModifiers;
};

} // namespace kelvo
