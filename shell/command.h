#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace shell {

// The application title, made from a program file's name: the folder dropped, the name cut
// before its first ".", the first character in upper case and the rest in lower case.
QString titleFromProgramPath(const QString &path);

// The title of this running program.
QString applicationTitle();

// The text that the error report shows for a failure's message: a "." is added unless the
// message is empty or already ends in a character that sorts at or before ".".
QString reportText(const QString &message);

// The error report: an application-modal critical message box with one OK button, captioned
// with the application title. Focus and the active window are back where they were afterwards.
// It stands over the active window, or over `origin` (the window whose command failed) where no
// shown window is active, as on a Wayland desktop without a seat.
void showErrorReport(const QString &message, QWidget *origin = nullptr);

// Runs one command. This is the only place where failures are caught: whatever leaves the
// command is shown by the error report, and the program goes on.
void runCommand(const std::function<void()> &command, QWidget *origin = nullptr) noexcept;

// Sends a button's clicks to a form's handler through runCommand. The handler gets the button.
template <class Form>
void bindCommand(QAbstractButton *button, Form *form, void (Form::*handler)(QObject *))
{
    QObject::connect(button, &QAbstractButton::clicked, form,
                     [=] { runCommand([=] { (form->*handler)(button); }, button->window()); });
}

} // namespace shell
