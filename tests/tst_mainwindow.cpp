/*
 * Exercises the main window as a user meets it: layout, tab order, accessibility, drops, loading
 * and saving, and the error reports raised by failed commands. File tests work in a temporary
 * current directory, put names into Edit1 or Edit2, click Button1 or Button2, then look at Edit3,
 * the written bytes and the reports that came up. Table-driven tests also call the text helpers of
 * shell directly. The windows are new for each test and each table row, so the order of tests does
 * not matter.
 */
#include "fixture.h"
#include "uifixture.h"

#include "command.h"
#include "translation.h"

#include <QAccessible>
#include <QMenu>
#include <QMimeData>

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

using fixture::Folder;
using fixture::readFile;
using fixture::writeFile;

// Each X_data() slot fills the table for the slot X, which QtTest then runs once per row, with
// init() and cleanup() around every run.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void tabOrderAndFirstFocus();
    void scrollsWhenSmallInsteadOfMoving();
    void screenReadersNameEveryControl();
    void qtTextsAreRussian();
    void droppedFileNamesItself_data();
    void droppedFileNamesItself();

    void loadsQuestion_data();
    void loadsQuestion();
    void keyboardOnly();
    void failedLoadKeepsQuestion();
    void savesAnswer();
    void sameNameForQuestionAndAnswer();

    void reportText_data();
    void reportText();
    void reportsEveryFailureAndGoesOn();
    void reportShowsItsWholeCaption();
    void reportStandsOverMainWindowWhenNoneIsActive();
    void title_data();
    void title();
    void closingMainWindowEndsEventLoop();

private:
    // Finds a control by object name at any depth below the form. The name must exist and the
    // object must be a T. The check is an assertion because QVERIFY expands to a plain return,
    // which does not compile in a function that returns a value.
    template <class T> T *control(const char *name) const
    {
        auto *w = m_form->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(w);
        return w;
    }
    std::unique_ptr<ui::Windows> m_windows;
    // Another name for Form1, not an owner: m_windows goes first in cleanup(), and this is cleared
    // so that no stale pointer stays behind.
    TForm1 *m_form = nullptr;
};

void TestMainWindow::init()
{
    m_windows = std::make_unique<ui::Windows>();
    m_form = Form1;
    // Focus and key tests need an active window; if this fails, QtTest skips the test body.
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

void TestMainWindow::cleanup()
{
    m_windows.reset();
    m_form = nullptr;
}

void TestMainWindow::window()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Квизор"));
    // The designed place and size are those of the frame, whatever frame the platform adds.
    QCOMPARE(m_form->frameGeometry(), QRect(204, 153, 696, 480));
    QCOMPARE(m_form->font().family(), QStringLiteral("MS Sans Serif"));
    // A size set in pixels does not grow with the screen's DPI, so the fixed rectangles in
    // controls_data() keep fitting their texts. For a font sized in points pixelSize() would give
    // -1.
    QCOMPARE(m_form->font().pixelSize(), 11);
    QCOMPARE(m_form->palette().color(QPalette::Window), m_form->palette().color(QPalette::Button));
    QVERIFY(m_form->findChildren<QMenuBar *>().isEmpty());
    QVERIFY(m_form->findChildren<QStatusBar *>().isEmpty());
    // No default button; a focused button takes Enter, as buttons of the original did.
    for (auto *button : m_form->findChildren<QPushButton *>()) {
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
        // QPushButton reacts to Enter when it is default or auto-default. With the first ruled out
        // above, this one is what lets keyboardOnly() press Button1 with Return.
        QVERIFY2(button->autoDefault(), qPrintable(button->objectName()));
    }
    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
}

void TestMainWindow::controls_data()
{
    // Rectangles are relative to the content widget, not to the window frame or the screen, so
    // they hold whatever the platform adds around the window.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");

    QTest::newRow("Label1") << "Label1" << QRect(24, 16, 151, 13) << "Введите имя файла вопросов"
                            << true;
    QTest::newRow("Edit1") << "Edit1" << QRect(24, 32, 649, 21) << "" << true;
    QTest::newRow("Button1") << "Button1" << QRect(24, 64, 273, 25) << "Применить" << true;
    QTest::newRow("Label2") << "Label2" << QRect(24, 96, 37, 13) << "Вопрос" << true;
    QTest::newRow("Edit3") << "Edit3" << QRect(24, 112, 649, 21) << "" << true;
    QTest::newRow("Button3") << "Button3" << QRect(24, 144, 217, 25) << "Ответить" << true;
    // Holds the answer while hidden. Its place is checked all the same: Button3 ends at 24 + 217 =
    // 241, which leaves 7 pixels before this box.
    QTest::newRow("Edit4") << "Edit4" << QRect(248, 144, 193, 21) << "" << false;
    QTest::newRow("Label3") << "Label3" << QRect(24, 184, 226, 13)
                            << "Введите имя файла для сохранения ответов" << true;
    QTest::newRow("Edit2") << "Edit2" << QRect(24, 200, 649, 21) << "" << true;
    QTest::newRow("Button2") << "Button2" << QRect(24, 232, 273, 25) << "Применить" << true;
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, visible);

    auto *w = m_form->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->isVisible(), visible);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // Labels size themselves to their texts: only their place is fixed.
        QCOMPARE(label->pos(), geometry.topLeft());
        QCOMPARE(label->text(), text);
        // Guards against clipped captions when the system substitutes a wider font for the
        // requested one.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
    } else {
        QCOMPARE(w->geometry(), geometry);
        // Buttons and edit boxes both have a "text" property, so one line serves them without a
        // cast.
        QCOMPARE(w->property("text").toString(), text);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        QVERIFY(!edit->isReadOnly());
        QCOMPARE(edit->maxLength(), 32767); // Qt's own default: no limit of ours
    }
    // Every control lies in the window's client area, in the same content widget.
    QCOMPARE(w->parentWidget(), control<QWidget>("Client"));
    QCOMPARE(w->font().pixelSize(), 11);
}

void TestMainWindow::tabOrderAndFirstFocus()
{
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("Edit1"));
    // Not the order on screen: after the question file's box and button come those of the answer
    // file, and then the question box. Edit4 is hidden and takes no part. The last step returns to
    // Edit1, so the ring is closed, and Backtab from there must land on Button3. keyboardOnly()
    // depends on this order.
    const QStringList order = {"Button1", "Edit2", "Button2", "Edit3", "Button3", "Edit1"};
    for (const QString &next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Button3"));
}

void TestMainWindow::scrollsWhenSmallInsteadOfMoving()
{
    auto *scroll = control<QScrollArea>("ScrollBox");
    auto *button2 = control<QWidget>("Button2");

    // Larger than the designed 696 by 480: controls must neither stretch nor move, and no scroll
    // bar is needed.
    m_form->resize(1000, 700);
    // Layout and scroll bars are brought up to date by events, so these must run before the
    // checks.
    QCoreApplication::processEvents();
    QCOMPARE(button2->geometry(), QRect(24, 232, 273, 25));
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    QVERIFY(!scroll->verticalScrollBar()->isVisible());

    // Too small both ways: Edit1 reaches x = 24 + 649 = 673 and Button2 reaches y = 232 + 25 =
    // 257. Button2's geometry is relative to the content widget, so it stays the same however far
    // the area is scrolled.
    m_form->resize(300, 150);
    QCoreApplication::processEvents();
    QCOMPARE(button2->geometry(), QRect(24, 232, 273, 25));
    QVERIFY(scroll->horizontalScrollBar()->isVisible());
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // Tabbing to a control out of sight scrolls it into view.
    control<QWidget>("Edit2")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button2);
    QVERIFY(scroll->verticalScrollBar()->value() > 0);
}

void TestMainWindow::screenReadersNameEveryControl()
{
    // Each edit box is named by the label above it, and says so.
    const QList<QPair<const char *, const char *>> labelled = {
        {"Edit1", "Label1"}, {"Edit3", "Label2"}, {"Edit2", "Label3"}};
    // The numbers do not run in parallel: Edit3 belongs to Label2 and Edit2 to Label3.
    for (const auto &[editName, labelName] : labelled) {
        QAccessibleInterface *edit =
            QAccessible::queryAccessibleInterface(control<QWidget>(editName));
        QVERIFY(edit);
        QCOMPARE(edit->text(QAccessible::Name), control<QLabel>(labelName)->text());
        // The relation comes from the label's buddy link or its like, not from being nearby;
        // exactly one is expected, so that a reader does not announce two names.
        const auto labels = edit->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), control<QObject>(labelName));
    }

    // The two "Применить" buttons read the same and are told apart by what they do.
    QAccessibleInterface *load = QAccessible::queryAccessibleInterface(control<QWidget>("Button1"));
    QAccessibleInterface *save = QAccessible::queryAccessibleInterface(control<QWidget>("Button2"));
    QCOMPARE(load->text(QAccessible::Name), QStringLiteral("Применить"));
    QCOMPARE(save->text(QAccessible::Name), QStringLiteral("Применить"));
    // Names are equal, so the description is what tells a listener which button loads and which
    // one saves.
    QCOMPARE(load->text(QAccessible::Description), QStringLiteral("Загрузить вопрос из файла"));
    QCOMPARE(save->text(QAccessible::Description), QStringLiteral("Сохранить ответ в файл"));
    // No mnemonics crept into the captions.
    for (auto *label : m_form->findChildren<QLabel *>())
        QVERIFY(!label->text().contains(u'&'));

    // The windows read as a window and a dialog, not as anonymous fillers.
    QCOMPARE(QAccessible::queryAccessibleInterface(m_form)->role(), QAccessible::Window);
    // Form2 has not been shown here; the accessible interface can be queried for a hidden window
    // too.
    QCOMPARE(QAccessible::queryAccessibleInterface(Form2)->role(), QAccessible::Dialog);

    // The hidden answer field is nobody's to reach.
    QAccessibleInterface *edit4 = QAccessible::queryAccessibleInterface(control<QWidget>("Edit4"));
    // A screen reader takes this state as the sign to pass over the field.
    QVERIFY(edit4->state().invisible);
}

void TestMainWindow::qtTextsAreRussian()
{
    // The tests run in the C locale: the Russian texts come whatever the locale.
    QCOMPARE(QLocale().language(), QLocale::C);
    // Called here because the program does it in its own main(), while this test gets its main()
    // from QTEST_MAIN. Checking the result keeps a missing translation apart from wrong texts.
    QVERIFY2(shell::installQtRussian(), "qtbase_ru.qm is not installed");
    // The caller owns the menu that createStandardContextMenu() returns, so a smart pointer
    // deletes it.
    std::unique_ptr<QMenu> menu(control<QLineEdit>("Edit1")->createStandardContextMenu());
    QStringList texts;
    // Menu texts carry a mnemonic mark and may carry a shortcut after a tab: "&Copy" followed by a
    // tab and "Ctrl+C" becomes "Copy". Both are stripped, since just the wording is compared.
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().remove(u'&').section(u'\t', 0, 0);
    QCOMPARE(texts, QStringList({"Отменить действие", "Повторить действие", "Вырезать",
                                 "Копировать", "Вставить", "Удалить", "Выделить всё"}));
}

void TestMainWindow::droppedFileNamesItself_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");

    // Spaces and Cyrillic letters are percent-encoded in a URL, so this path shows that the box
    // receives a plain file path and not the URL's encoded form.
    const QString path = QString::fromUtf8("/home/user/мои вопросы/вопрос 1.txt");
    const QUrl file = QUrl::fromLocalFile(path);
    const QUrl other = QUrl::fromLocalFile("/tmp/other.txt");
    QTest::newRow("question file") << "Edit1" << QList<QUrl>{file} << "" << path;
    QTest::newRow("answer file") << "Edit2" << QList<QUrl>{file} << "" << path;
    QTest::newRow("two files: the first") << "Edit1" << QList<QUrl>{file, other} << "" << path;
    // The first URL that names a local file counts, not simply the first in the list.
    QTest::newRow("a web page first, then a file")
        << "Edit1" << QList<QUrl>{QUrl("https://example.org/q.txt"), file} << "" << path;
    // Plain text is dropped as Qt drops it: inserted where the mouse is.
    QTest::newRow("plain text") << "Edit1" << QList<QUrl>{} << "new"
                                << "oldnew";
}

void TestMainWindow::droppedFileNamesItself()
{
    QFETCH(QString, edit);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QString, result);

    auto *box = control<QLineEdit>(qPrintable(edit));
    // Existing text shows which way the drop went: a file replaces it, whereas plain text joins it
    // and gives "oldnew".
    box->setText("old");
    QMimeData mime;
    // Formats that the row does not use are left unset, so the box sees a pure file drag or a pure
    // text drag.
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);
    const QPoint at(box->width() - 2, box->height() / 2); // after the old text
    // Plays a drag by hand in the order Qt delivers it: enter, move, drop. The events hold just a
    // pointer to `mime`, which therefore has to outlive them. Acceptance is checked at each stage,
    // because a real drag that is refused on entry would not get as far as the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(box->text(), result);

    // The drop only names the file; the user still presses "Применить".
    QCOMPARE(control<QLineEdit>("Edit3")->text(), QString());
    if (!urls.isEmpty()) {
        // One undo must bring the old text back, so the replacement has to go through the edit
        // history. QLineEdit::setText() would clear that history and leave nothing to undo.
        box->undo();
        QCOMPARE(box->text(), QStringLiteral("old"));
    }
}

void TestMainWindow::loadsQuestion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    QTest::newRow("first line") << QByteArray("Is it?\r\nNo.\r\n") << "Is it?";
    // An empty question is a valid result and must replace the text already in Edit3.
    QTest::newRow("empty first line") << QByteArray("\r\nsecond\r\n") << "";
    // The length is given because the constructor would otherwise stop at the NUL: 2 + 1 + 3 + 1 =
    // 7 bytes. QuestionScanner does not end a question at NUL, so the cut to "Is" comes after the
    // scan.
    QTest::newRow("text before NUL") << QByteArray("Is\0it?\n", 7) << "Is";
    QTest::newRow("Cyrillic") << QString::fromUtf8("Вы готовы?\n").toUtf8()
                              << QString::fromUtf8("Вы готовы?");
}

void TestMainWindow::loadsQuestion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    Folder dir;
    writeFile(dir.path("q.txt"), content);

    auto *edit3 = control<QLineEdit>("Edit3");
    auto *edit4 = control<QLineEdit>("Edit4");
    // Both boxes are filled beforehand, so the test can tell that loading overwrites the question
    // and leaves the answer as it was.
    edit3->setText("typed by the user");
    edit4->setText(QString::fromUtf8("да"));
    control<QLineEdit>("Edit1")->setText("q.txt");
    // No report may appear; an unexpected one would otherwise go unnoticed, since the helper
    // answers it.
    QCOMPARE(ui::click(control<QPushButton>("Button1")).size(), 0);
    QCOMPARE(edit3->text(), shown);
    // An earlier answer stays for the next save.
    QCOMPARE(edit4->text(), QString::fromUtf8("да"));
}

void TestMainWindow::keyboardOnly()
{
    Folder dir;
    fixture::writeFile(dir.path("q.txt"), "By keyboard?\n");
    // Keys go to whatever has the focus instead of a named control, so a change in the tab order
    // makes this test fail as well.
    QTest::keyClicks(QApplication::focusWidget(), "q.txt"); // Edit1 has the focus at start
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Button1
    QCOMPARE(control<QLineEdit>("Edit3")->text(), QStringLiteral("By keyboard?"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "a.txt"); // Edit2
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Space presses a focused button just as Return does; one of each is used in this test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // Button2
    // No answer was chosen, so the file holds just the line end.
    QCOMPARE(readFile(dir.path("a.txt")), QByteArray("\r\n"));
    // Enter in an edit box presses nothing: there is no default button.
    QTest::keyClick(control<QLineEdit>("Edit2"), Qt::Key_Return);
    QVERIFY(!Form2->isVisible());
}

void TestMainWindow::failedLoadKeepsQuestion()
{
    Folder dir;
    writeFile(dir.path("q.txt"), "First?\n");
    control<QLineEdit>("Edit1")->setText("q.txt");
    ui::click(control<QPushButton>("Button1"));

    control<QLineEdit>("Edit1")->setText("missing.txt");
    // The open fails inside QuestionFile's constructor, so loadQuestion() returns no text that
    // could replace the earlier question.
    const auto seen = ui::click(control<QPushButton>("Button1"));
    QCOMPARE(seen.size(), 1);
    // The final "." is not part of the failure's message; reportText() adds it.
    QCOMPARE(seen.first().text, QStringLiteral("File not found."));
    QCOMPARE(control<QLineEdit>("Edit3")->text(), QStringLiteral("First?"));
}

void TestMainWindow::savesAnswer()
{
    Folder dir;
    auto *edit2 = control<QLineEdit>("Edit2");
    auto *button2 = control<QPushButton>("Button2");
    edit2->setText("a.txt");

    // Before any answer: one empty line.
    QCOMPARE(ui::click(button2).size(), 0);
    QCOMPARE(readFile(dir.path("a.txt")), QByteArray("\r\n"));

    // Text typed into the question box is never saved; saving again keeps only the last answer.
    control<QLineEdit>("Edit3")->setText("typed");
    // Sets the hidden box directly in place of a trip through the answer window.
    control<QLineEdit>("Edit4")->setText(QString::fromUtf8("нет"));
    ui::click(button2);
    control<QLineEdit>("Edit4")->setText(QString::fromUtf8("да"));
    ui::click(button2);
    // The first save wrote five bytes, ED E5 F2 0D 0A, and the second writes four. Had the file
    // not been cut or replaced, an old byte would remain at the end.
    QCOMPARE(readFile(dir.path("a.txt")), QByteArray("\xE4\xE0\r\n"));
    // entries() lists hidden files too, so a leftover temporary file would show up here.
    QCOMPARE(dir.entries(), QStringList{"a.txt"});
}

void TestMainWindow::sameNameForQuestionAndAnswer()
{
    Folder dir;
    writeFile(dir.path("qa.txt"), "Shared?\r\n");
    control<QLineEdit>("Edit1")->setText("qa.txt");
    control<QLineEdit>("Edit2")->setText("qa.txt");
    ui::click(control<QPushButton>("Button1"));
    QCOMPARE(control<QLineEdit>("Edit3")->text(), QStringLiteral("Shared?"));
    control<QLineEdit>("Edit4")->setText(QString::fromUtf8("нет"));
    // Loading closes the question file before it returns, so the same name is free to be written.
    // The answer then takes the place of the question.
    ui::click(control<QPushButton>("Button2"));
    QCOMPARE(readFile(dir.path("qa.txt")), QByteArray("\xED\xE5\xF2\r\n"));
}

void TestMainWindow::reportText_data()
{
    // The rule compares the last character's code with that of ".", 0x2E. Space (0x20), "!"
    // (0x21), ")" (0x29) and "," (0x2C) lie below it and get nothing added; "/" (0x2F), digits
    // (from 0x30) and letters lie above it and get a full stop.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File not found"
                            << "File not found.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("space") << "Trailing "
                           << "Trailing ";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("parenthesis") << "(code 5)"
                                 << "(code 5)";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("slash sorts after") << "path/"
                                       << "path/.";
    QTest::newRow("digit") << "I/O error 29"
                           << "I/O error 29.";
    QTest::newRow("Cyrillic") << "Ошибка"
                              << "Ошибка.";
    // Has no last character to compare, so the empty check in reportText() must come first.
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::reportText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(shell::reportText(message), shown);
}

void TestMainWindow::reportsEveryFailureAndGoesOn()
{
    Folder dir;
    // A folder under a plain name gives the save a target that exists but cannot be written as a
    // file.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    auto *edit1 = control<QLineEdit>("Edit1");
    auto *edit2 = control<QLineEdit>("Edit2");

    // A missing file and a missing folder on the way to it are reported differently. An empty name
    // gives 6 when loading and 105 when saving, since each side passes its own code. /dev/full can
    // be opened, but writes to it fail for lack of space, which tests a failure after the open.
    const struct
    {
        QLineEdit *edit;
        const char *button;
        QString name;
        QString text;
    } failures[] = {
        {edit1, "Button1", "missing.txt", "File not found."},
        {edit1, "Button1", "nodir/q.txt", "Invalid filename."},
        {edit1, "Button1", "", "I/O error 6."},
        {edit2, "Button2", "folder", "File access denied."},
        {edit2, "Button2", "", "I/O error 105."},
        {edit2, "Button2", "/dev/full", "Disk full."},
    };
    // The rows share one window on purpose: each further failure also shows that the one before it
    // left the program in working order.
    for (const auto &f : failures) {
        f.edit->setText(f.name);
        auto *button = control<QPushButton>(f.button);
        const auto seen = ui::click(button);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().text, f.text);
        QCOMPARE(seen.first().title, shell::applicationTitle());
        QCOMPARE(seen.first().icon, QMessageBox::Critical);
        QCOMPARE(seen.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.first().modality, Qt::ApplicationModal);
        // As plain text, a message that happens to contain markup is shown literally.
        QCOMPARE(seen.first().format, Qt::PlainText);
        // Afterwards the window is as before: active, the focus where the click left it.
        QTRY_COMPARE(QApplication::activeWindow(), m_form);
        // The click gave the button the focus and the message box took it away; showErrorReport()
        // has to put it back.
        QCOMPARE(QApplication::focusWidget(), button);
    }

    // And it still works.
    writeFile(dir.path("q.txt"), "Still here?\n");
    edit1->setText("q.txt");
    QCOMPARE(ui::click(control<QPushButton>("Button1")).size(), 0);
    QCOMPARE(control<QLineEdit>("Edit3")->text(), QStringLiteral("Still here?"));
}

void TestMainWindow::reportShowsItsWholeCaption()
{
    // The narrowest report still leaves room for its caption beside the title-bar buttons.
    auto *edit1 = control<QLineEdit>("Edit1");
    // An empty name leads to the shortest message among those tested, so the text does little to
    // widen the box.
    edit1->setText(QString());
    const auto seen = ui::click(control<QPushButton>("Button1"));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().text, QStringLiteral("I/O error 6."));

    // The same box without the spacer that showErrorReport() adds, as a measure of the width Qt
    // would choose by itself.
    QMessageBox plain(QMessageBox::Critical, shell::applicationTitle(), seen.first().text,
                      QMessageBox::Ok, m_form);
    // Shown without exec(), so the test goes on and can read the width once the layout has run.
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    const int qtWidth = plain.width();
    plain.hide();
    QVERIFY(seen.first().width >= qtWidth);
    QFont bold = m_form->font();
    bold.setBold(true);
    const int caption = QFontMetrics(bold).horizontalAdvance(shell::applicationTitle());
    // 4 * 24 = 96 pixels stand for the window icon and three title-bar buttons. The code reserves
    // 4 * 2 times the font height instead, so a height of 13 would give 104. The bound here is
    // fixed and does not follow that formula.
    QVERIFY2(seen.first().width >= caption + 4 * 24,
             qPrintable(
                 QStringLiteral("%1 px for a %2 px caption").arg(seen.first().width).arg(caption)));
}

void TestMainWindow::reportStandsOverMainWindowWhenNoneIsActive()
{
    // As on a Wayland desktop without a seat, where no window is ever active.
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!QApplication::activeWindow());
    control<QLineEdit>("Edit1")->setText("missing.txt");
    const auto seen = ui::click(control<QPushButton>("Button1"));
    QCOMPARE(seen.size(), 1);
    // With no active window to stand over, the report falls back to `origin`, which bindCommand()
    // sets to the clicked button's window.
    QCOMPARE(seen.first().parent, m_form);
}

void TestMainWindow::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("kvizor") << "/usr/bin/kvizor"
                            << "Kvizor";
    // Cut at the first dot, not the last: "QUESTIONS.V2.EXE" becomes "QUESTIONS" and then
    // "Questions".
    QTest::newRow("upper case, two dots") << "/opt/QUESTIONS.V2.EXE"
                                          << "Questions";
    QTest::newRow("a.b.c") << "a.b.c"
                           << "A";
    // Capitals inside the name are lost as well: "M" stays and "yQuiz" becomes "yquiz".
    QTest::newRow("no dot") << "/tmp/MyQuiz"
                            << "Myquiz";
    QTest::newRow("mixed case") << "kVIZOR"
                                << "Kvizor";
    // Changing case has to work beyond ASCII: "К" stays a capital and "ВИЗОР" becomes "визор".
    QTest::newRow("Cyrillic") << "/home/u/КВИЗОР.bin"
                              << "Квизор";
    // The dot is at index 0, so nothing is left before it and the title is empty.
    QTest::newRow("dot first") << "/tmp/.hidden"
                               << "";
}

void TestMainWindow::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(shell::titleFromProgramPath(path), title);
}

void TestMainWindow::closingMainWindowEndsEventLoop()
{
    // Queued so that the close happens inside exec(). With m_form as context, the timer's call is
    // dropped if the form is gone by then.
    QTimer::singleShot(0, m_form, [this] { m_form->close(); });
    QCOMPARE(QApplication::exec(), 0);
    // The form is still there to be asked: closing hides it, and cleanup() ends it later.
    QVERIFY(!m_form->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
