#pragma once

#include "ui_Unit2.h"

#include <QWidget>

// The answer window: "Да" or "Нет" goes into the main window's hidden answer field, and the
// window hides itself again. Not modal; closing it only hides it.
class TForm2 : public QWidget, public Ui::TForm2
{
    Q_OBJECT

public:
    // `mainWindow` becomes its transient parent: it stays above it and has no taskbar entry.
    explicit TForm2(QWidget *mainWindow);

    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);
};

extern TForm2 *Form2;
