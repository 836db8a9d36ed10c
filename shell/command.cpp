#include "command.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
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

// A report as narrow as "I/O error 6." would have its caption cut by the window manager: the
// box is made wide enough for the caption, in bold as title bars show it, and for the buttons
// beside it. Qt sizes the box to its layout, so the room is a spacer under the OK button.
static void makeRoomForCaption(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int buttons = 4 * 2 * metrics.height(); // icon, minimise, maximise, close
    const int width = metrics.horizontalAdvance(box.windowTitle()) + buttons;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount() - 1, 0, 1, grid->columnCount());
}

void showErrorReport(const QString &message, QWidget *origin)
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();

    const QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();

    // A window just hidden may still count as active until the compositor says otherwise.
    QWidget *over = active && active->isVisible() ? active.data() : origin;
    QMessageBox box(QMessageBox::Critical, applicationTitle(), reportText(message), QMessageBox::Ok,
                    over);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    makeRoomForCaption(box);
    box.exec();

    if (active && active->isVisible())
        active->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void runCommand(const std::function<void()> &command, QWidget *origin) noexcept
{
    try {
        try {
            command();
        } catch (const std::exception &e) {
            showErrorReport(QString::fromUtf8(e.what()), origin);
        } catch (...) {
            showErrorReport(QStringLiteral("Unknown failure"), origin);
        }
    } catch (...) {
        // Showing the report failed too (out of memory): nothing is left to tell the user with,
        // and the event loop must not see an exception.
    }
}

} // namespace shell
