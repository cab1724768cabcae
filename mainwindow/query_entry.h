#pragma once
// The query box: a search started by the button or by Enter, Shift with either
// walking every path live, the history of the queries searched, the clean-up
// of the hit list after each key, and paste.

#include <QObject>

class QComboBox;
class QKeyEvent;
class QPushButton;

namespace kelvo {

class HitList;

// What the query box asks of the window that runs the searches.
class SearchStarter {
public:
    virtual bool searchRunning() const = 0;
    virtual bool isClosing() const = 0;
    // Searches every search path for the query; returns once the run has
    // ended, or the window is closing. liveWalk: no path answered from an index.
    virtual void startSearch(bool liveWalk) = 0;

protected:
    ~SearchStarter() = default;
};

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
    QueryEntry(const Controls& controls, SearchStarter& searches, QObject* parent);

private:
    void searchButtonClicked();
    bool queryKeyPressed(const QKeyEvent& key);
    void pasteIntoQuery();
    void search(bool liveWalk);
    void cleanHitList();

    Controls m_ui;
    SearchStarter& m_searches;
    Qt::KeyboardModifiers m_searchButtonModifiers;
};

} // namespace kelvo
