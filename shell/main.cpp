#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Both windows group under the desktop entry's one taskbar item.
    QGuiApplication::setDesktopFileName(QStringLiteral(KVIZOR_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kvizor.svg")));

    Form1 = new TForm1;
    Form2 = new TForm2(Form1); // hidden until asked for, destroyed with Form1
    Form1->show();
    const int exitCode = application.exec();
    delete Form1;
    return exitCode;
}
