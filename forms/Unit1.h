#pragma once

#include "ui_Unit1.h"

#include <QWidget>

// The main window: names the question file and loads the question, opens the answer window,
// names the answer file and saves the answer held by the hidden Edit4.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);
    void Button3Click(QObject *Sender);
};

extern TForm1 *Form1;
