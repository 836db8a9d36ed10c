/*
 * Stores a yes or no in the main window's Edit4 and hides this window, working through Form1 and
 * Form2, which must both be set before a click.
 */
#include "Unit2.h"

#include "Unit1.h"
#include "command.h"
#include "designedwindow.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setupUi(this);
    setUpDesignedWindow(this);
    // Only the main window keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    shell::bindCommand(Button1, this, &TForm2::Button1Click);
    shell::bindCommand(Button2, this, &TForm2::Button2Click);
}

static void hideAnswerWindow()
{
    // Asked before hide(), since a hidden window is not active; the main window is activated only
    // if this one was.
    const bool wasActive = Form2->isActiveWindow();
    Form2->hide();
    if (wasActive)
        Form1->activateWindow();
}

// Answer yes.
void TForm2::Button1Click(QObject *)
{
    Form1->Edit4->setText(QStringLiteral("да"));
    hideAnswerWindow();
}

// Answer no.
void TForm2::Button2Click(QObject *)
{
    Form1->Edit4->setText(QStringLiteral("нет"));
    hideAnswerWindow();
}
