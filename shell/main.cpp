#include "Unit1.h"
#include "Unit2.h"
#include "designedwindow.h"
#include "translation.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char *argv[])
{
    // Under a file-size limit a save must fail as "Disk full", not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    // Both windows group under the desktop entry's one taskbar item.
    QGuiApplication::setDesktopFileName(QStringLiteral(KVIZOR_APP_ID));
    // Everything speaks in the forms' font, the error report too; and Qt looks up one font at
    // start-up instead of two.
    QApplication::setFont(designedFont());
    shell::installQtRussian();

    Form1 = new TForm1;
    Form2 = new TForm2(Form1); // hidden until asked for, destroyed with Form1
    Form1->show();
    // Keys typed at once go to Edit1, also where no window manager activates the window.
    Form1->activateWindow();
    // Renditions of the SVG icon, as PNG: no image plugin is loaded for them. Set once the main
    // window is on its way, since mapping it does not wait for its icon.
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/kvizor-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    const int exitCode = application.exec();
    delete Form1;
    return exitCode;
}
