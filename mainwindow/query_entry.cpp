#include "mainwindow/query_entry.h"

#include "widgets/hit_list.h"
#include "widgets/remove_duplicates.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QPushButton>

#include <functional>
#include <initializer_list>
#include <utility>

namespace kelvo {

namespace {

// Hands the input events of the given types to a handler before the widget
// sees them; the handler returns true for an event it has dealt with itself,
// which the widget then never sees.
class InputFilter : public QObject {
public:
    InputFilter(QObject* watched, std::initializer_list<QEvent::Type> types,
                std::function<bool(const QInputEvent&)> handler)
        : QObject(watched)
        , m_types(types)
        , m_handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return m_types.contains(event->type()) && m_handler(*static_cast<QInputEvent*>(event));
    }

private:
    QList<QEvent::Type> m_types;
    std::function<bool(const QInputEvent&)> m_handler;
};

// A key that types a character, Enter, Backspace and Escape included; arrows,
// function keys and lone modifiers type none, nor Tab, which moves the focus on.
bool typesCharacter(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        return !key.text().isEmpty();
    }
}

bool isEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

} // namespace

QueryEntry::QueryEntry(const Controls& controls, const SearchRunState& searchState, QObject* parent)
    : QObject(parent)
    , m_ui(controls)
    , m_search(searchState)
{
    // What is typed is what gets searched: no completion from the history,
    // which would also fold letter case on Enter. (The box adds nothing to its
    // list itself; the history is kept by us alone.)
    m_ui.Combo1->setCompleter(nullptr);
    // While one types, the box holds the focus and hands the keys to its line
    // edit itself, past any filter there; so the keys are taken at the box.
    new InputFilter(m_ui.Combo1, {QEvent::KeyPress},
                    [this](const QInputEvent& key) { return queryKeyPressed(static_cast<const QKeyEvent&>(key)); });

    // A click with Shift walks every path live: the button's own signal does
    // not tell the keys held, so they are taken from the click as it ends.
    new InputFilter(m_ui.Command3, {QEvent::MouseButtonRelease, QEvent::KeyRelease}, [this](const QInputEvent& input) {
        m_searchButtonModifiers = input.modifiers();
        return false;
    });
    connect(m_ui.Command3, &QPushButton::clicked, this, &QueryEntry::searchButtonClicked);
    connect(m_ui.cmd_paste, &QPushButton::clicked, this, &QueryEntry::pasteIntoQuery);
}

// Only one run at a time: while one is under way the button does nothing.
void QueryEntry::searchButtonClicked()
{
    if (m_search.running)
        return;
    // Taken once: a click from the program afterwards holds no keys.
    if (search(std::exchange(m_searchButtonModifiers, {}).testFlag(Qt::ShiftModifier)))
        cleanHitList();
}

// The key is seen before the box receives it, so Enter tests the query as it
// stood. Returns true when the key has been dealt with here.
bool QueryEntry::queryKeyPressed(const QKeyEvent& key)
{
    if (!typesCharacter(key))
        return false;
    // During a run the list is still growing; Enter starts nothing then, and the
    // clean-up follows when the run ends.
    if (!m_search.running) {
        if (isEnter(key) && !search(key.modifiers().testFlag(Qt::ShiftModifier)))
            return false;
        cleanHitList();
    }
    if (key.text() == QLatin1String(",")) {
        m_ui.Combo1->lineEdit()->insert(QStringLiteral("."));
        return true;
    }
    return false;
}

// Pasted text keeps its commas; only typed ones become full stops.
void QueryEntry::pasteIntoQuery() { m_ui.Combo1->setEditText(QGuiApplication::clipboard()->text()); }

// Returns false when the window was closed during the search: it is touched
// no further then.
bool QueryEntry::search(bool liveWalk)
{
    const QString query = m_ui.Combo1->currentText();
    if (query.isEmpty())
        return true;
    if (m_ui.Combo1->findText(query, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_ui.Combo1->addItem(query);
    // The next typed character replaces the query; the line edit clips the length.
    m_ui.Combo1->lineEdit()->setSelection(0, 999);
    emit searchRequested(liveWalk);
    return !m_search.windowClosed;
}

void QueryEntry::cleanHitList()
{
    if (m_ui.List1->count() > 0)
        RemoveDuplicates(*m_ui.List1);
}

} // namespace kelvo
