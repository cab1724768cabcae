#pragma once

#include <QWidget>

// The main window: query box, hit list, details of the current hit, copy frame,
// directory picker, notes panel and search-path list.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
};
