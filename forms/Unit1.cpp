#include "Unit1.h"

#include "Unit2.h"
#include "answerfile.h"
#include "command.h"
#include "designedwindow.h"
#include "filedrop.h"
#include "questionfile.h"

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    setUpDesignedWindow(this);
    new FileNameDrop(Edit1);
    new FileNameDrop(Edit2);
    shell::bindCommand(Button1, this, &TForm1::Button1Click);
    shell::bindCommand(Button2, this, &TForm1::Button2Click);
    shell::bindCommand(Button3, this, &TForm1::Button3Click);
}

// Load the question.
void TForm1::Button1Click(QObject *)
{
    qafiles::QuestionFile file(Edit1->text());
    const QString question = file.readQuestion();
    // The edit box shows the text up to a NUL, as a C string would.
    Edit3->setText(question.left(question.indexOf(QChar(u'\0'))));
    Edit3->setCursorPosition(0);
    file.close();
}

// Save the answer.
void TForm1::Button2Click(QObject *)
{
    qafiles::AnswerFile file(Edit2->text());
    file.write(Edit4->text());
    file.close();
}

// Show the answer window.
void TForm1::Button3Click(QObject *)
{
    if (Form2->isVisible())
        return;
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
