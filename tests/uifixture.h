#pragma once

// The two windows as the program starts them, and the error reports that a click brings up,
// caught so that no test waits on a human.

#include "Unit1.h"
#include "Unit2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace ui {

// Form1 created first and shown, Form2 created hidden, both destroyed at the end.
class Windows
{
public:
    Windows()
    {
        Form1 = new TForm1;
        Form2 = new TForm2(Form1);
        Form1->show();
    }
    ~Windows()
    {
        delete Form1;
        Form1 = nullptr;
        Form2 = nullptr;
    }
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;
};

struct Report
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat format = Qt::AutoText;
    int width = 0;
    QWidget *parent = nullptr;
};

// Clicks `button` and answers every message box that appears until the click's handler is done.
inline QList<Report> click(QAbstractButton *button)
{
    QList<Report> seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     box->windowModality(), box->textFormat(), box->width(), box->parentWidget()});
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return seen;
}

} // namespace ui
