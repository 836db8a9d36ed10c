// The floor of the toolkit: one window with the same ten controls as kvizor's main window and
// nothing else. Its start-up time and memory are what kvizor is measured against.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(696, 480);
    const auto place = [&](QWidget *w, int x, int y, int width, int height) {
        w->setParent(&window);
        w->setGeometry(x, y, width, height);
    };
    place(new QLabel(QStringLiteral("Введите имя файла вопросов")), 24, 16, 151, 13);
    place(new QLineEdit, 24, 32, 649, 21);
    place(new QPushButton(QStringLiteral("Применить")), 24, 64, 273, 25);
    place(new QLabel(QStringLiteral("Вопрос")), 24, 96, 37, 13);
    place(new QLineEdit, 24, 112, 649, 21);
    place(new QPushButton(QStringLiteral("Ответить")), 24, 144, 217, 25);
    auto *hidden = new QLineEdit;
    place(hidden, 248, 144, 193, 21);
    hidden->hide();
    place(new QLabel(QStringLiteral("Введите имя файла для сохранения ответов")), 24, 184, 226, 13);
    place(new QLineEdit, 24, 200, 649, 21);
    place(new QPushButton(QStringLiteral("Применить")), 24, 232, 273, 25);
    window.show();
    return application.exec();
}
