// Form1's query box: a search started by the button or by Enter, the history of
// the queries searched, the clean-up of the hit list after each key, and paste.

#include "mainwindow/form1.h"

#include "widgets/hit_list.h"
#include "widgets/remove_duplicates.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <utility>

using namespace kelvo;

namespace {

// Hands the key presses of one widget to a handler before the widget sees
// them; the handler returns true for a key it has dealt with itself.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject* watched, std::function<bool(const QKeyEvent&)> handler)
        : QObject(watched)
        , m_handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress && m_handler(*static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(const QKeyEvent&)> m_handler;
};

// Tells a handler the keys held at the end of each click or key press of a
// widget, before the widget reacts to it.
class InputFilter : public QObject {
public:
    InputFilter(QObject* watched, std::function<void(const QInputEvent&)> handler)
        : QObject(watched)
        , m_handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)
            m_handler(*static_cast<QInputEvent*>(event));
        return false;
    }

private:
    std::function<void(const QInputEvent&)> m_handler;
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

void Form1::connectQueryEntry()
{
    // What is typed is what gets searched: no completion from the history,
    // which would also fold letter case on Enter. (The box adds nothing to its
    // list itself; the history is kept by us alone.)
    Combo1->setCompleter(nullptr);
    // While one types, the box holds the focus and hands the keys to its line
    // edit itself, past any filter there; so the keys are taken at the box.
    new KeyPressFilter(Combo1, [this](const QKeyEvent& key) { return queryKeyPressed(key); });

    // A click with Shift walks every path live: the button's own signal does
    // not tell the keys held, so they are taken from the click as it ends.
    new InputFilter(Command3, [this](const QInputEvent& input) { m_searchButtonModifiers = input.modifiers(); });
    connect(Command3, &QPushButton::clicked, this, &Form1::searchButtonClicked);
    connect(cmd_paste, &QPushButton::clicked, this, &Form1::pasteIntoQuery);
}

// Only one run at a time: while one is under way the button does nothing.
void Form1::searchButtonClicked()
{
    if (m_searchRunning)
        return;
    // Taken once: a click from the program afterwards holds no keys.
    m_liveWalkAsked = std::exchange(m_searchButtonModifiers, {}).testFlag(Qt::ShiftModifier);
    startSearch();
    if (!isClosing())
        cleanHitList();
}

// The key is seen before the box receives it, so Enter tests the query as it
// stood. Returns true when the key has been dealt with here.
bool Form1::queryKeyPressed(const QKeyEvent& key)
{
    if (!typesCharacter(key))
        return false;
    // During a run the list is still growing; Enter starts nothing then, and the
    // clean-up follows when the run ends.
    if (!m_searchRunning) {
        if (isEnter(key)) {
            m_liveWalkAsked = key.modifiers().testFlag(Qt::ShiftModifier);
            startSearch();
        }
        if (isClosing())
            return false;
        cleanHitList();
    }
    if (key.text() == QLatin1String(",")) {
        Combo1->lineEdit()->insert(QStringLiteral("."));
        return true;
    }
    return false;
}

// Pasted text keeps its commas; only typed ones become full stops.
void Form1::pasteIntoQuery() { Combo1->setEditText(QGuiApplication::clipboard()->text()); }

void Form1::startSearch()
{
    const QString query = Combo1->currentText();
    if (query.isEmpty())
        return;
    if (Combo1->findText(query, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        Combo1->addItem(query);
    // The next typed character replaces the query; the line edit clips the length.
    Combo1->lineEdit()->setSelection(0, 999);
    SearchAllPaths();
}

void Form1::cleanHitList()
{
    if (List1->count() > 0)
        RemoveDuplicates(*List1);
}
