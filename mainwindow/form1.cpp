#include "mainwindow/form1.h"

Form1::Form1(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8("Suchmaske für Zeichnungen und Dokumente"));
}
