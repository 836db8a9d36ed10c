#pragma once

// Catches the error reports that a click brings up, so that no test waits on a human.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace reports
{

struct Report {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat format = Qt::AutoText;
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
                     box->windowModality(), box->textFormat()});
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return seen;
}

} // namespace reports
