#include "command.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <exception>

namespace shell {

QString titleFromProgramPath(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    // Program files on Linux are lower case by custom; the title still starts with a capital.
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString applicationTitle()
{
    return titleFromProgramPath(QCoreApplication::applicationFilePath());
}

QString reportText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void showErrorReport(const QString &message)
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();

    const QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();

    QMessageBox box(QMessageBox::Critical, applicationTitle(), reportText(message), QMessageBox::Ok,
                    active);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    if (active)
        active->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void runCommand(const std::function<void()> &command) noexcept
{
    try {
        try {
            command();
        } catch (const std::exception &e) {
            showErrorReport(QString::fromUtf8(e.what()));
        } catch (...) {
            showErrorReport(QStringLiteral("Unknown failure"));
        }
    } catch (...) {
        // Showing the report failed too (out of memory): nothing is left to tell the user with,
        // and the event loop must not see an exception.
    }
}

} // namespace shell
