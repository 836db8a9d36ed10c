/*
 * Drives the answer window with clicks, keys and closes, and checks what reaches Edit4 of the main
 * window and, from there, the saved file. The windows are rebuilt around each test, so position,
 * focus and answer do not leak from one to the next. Tests open the answer window through Button3
 * of the main window and then reach both windows by the globals Form1 and Form2. Activation comes
 * through the event loop, so checks on focus wait for it first.
 */
#include "fixture.h"
#include "uifixture.h"

#include <QPushButton>
#include <QtTest>

using fixture::Folder;
using fixture::readFile;

// QtTest runs init() and cleanup() around each test slot and again around each row of a _data()
// table, so a row starts with new windows and an empty Edit4.
class TestAnswerWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window();
    void buttons_data();
    void buttons();

    void answerButtonShowsWindow();
    void answersSetTextAndHide_data();
    void answersSetTextAndHide();
    void lastAnswerWinsAndFocusIsRemembered();
    void closingOnlyHides();
    void answerWhileShownChangesNothing();
    void savedAnswerFiles_data();
    void savedAnswerFiles();
    void closingMainWindowEndsProgramWhileShown();

private:
    // Returns while Form2 is still shown, because the window is not modal; a caller that needs it
    // active must wait.
    void clickAnswer() { QTest::mouseClick(Form1->Button3, Qt::LeftButton); }
    // Held by pointer because the test object lives for the whole run, while the windows must be
    // built and dropped once per test.
    std::unique_ptr<ui::Windows> m_windows;
};

void TestAnswerWindow::init()
{
    m_windows = std::make_unique<ui::Windows>();
    // A failure here makes QtTest skip the test body, so no test sends input to a window that
    // never became active.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TestAnswerWindow::cleanup()
{
    m_windows.reset();
}

void TestAnswerWindow::window()
{
    QVERIFY(!Form2->isVisible());
    QVERIFY(Form2->isWindow());
    QCOMPARE(Form2->windowType(), Qt::Dialog);
    QCOMPARE(Form2->parentWidget(), Form1); // transient for the main window
    QCOMPARE(Form2->windowModality(), Qt::NonModal);
    // Off, so that Form2 does not count as a window that keeps the program running.
    QVERIFY(!Form2->testAttribute(Qt::WA_QuitOnClose));
    // Off, so that the global Form2 still points to a live object after close().
    QVERIFY(!Form2->testAttribute(Qt::WA_DeleteOnClose));

    clickAnswer();
    // The frame is added when the window is mapped, so the geometry is read after this wait.
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    QCOMPARE(Form2->windowTitle(), QStringLiteral("Ответьте!"));
    QCOMPARE(Form2->frameGeometry(), QRect(225, 313, 392, 152));
    QCOMPARE(Form2->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(Form2->font().pixelSize(), 11);
    QCOMPARE(Form2->palette().color(QPalette::Window), Form2->palette().color(QPalette::Button));
    QCOMPARE(Form2->findChildren<QPushButton *>().size(), 2);
}

void TestAnswerWindow::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("Button1") << "Button1" << QRect(8, 40, 177, 41) << "Да";
    QTest::newRow("Button2") << "Button2" << QRect(200, 40, 177, 41) << "Нет";
}

void TestAnswerWindow::buttons()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // Found by object name, so the names that the other tables use are checked too.
    auto *button = Form2->findChild<QPushButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->geometry(), geometry);
    QCOMPARE(button->text(), text);
    QVERIFY(!button->isDefault());
    QCOMPARE(button->font().pixelSize(), 11);
}

void TestAnswerWindow::answerButtonShowsWindow()
{
    // An answer can be asked for before any question is loaded.
    clickAnswer();
    QVERIFY(Form2->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    // Polled, since focus follows activation through events. The two Tabs below show that the
    // buttons form a closed ring: Button1, Button2, Button1.
    QTRY_COMPARE(QApplication::focusWidget(), Form2->Button1);
    QTest::keyClick(Form2->Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form2->Button2);
    QTest::keyClick(Form2->Button2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form2->Button1);
    // Escape is no cancel button here: the window stays.
    QTest::keyClick(Form2->Button1, Qt::Key_Escape);
    QVERIFY(Form2->isVisible());
    // Enter presses the focused button.
    QTest::keyClick(Form2->Button1, Qt::Key_Return);
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("да"));
    QVERIFY(!Form2->isVisible());
    // The main window still takes input while the answer window is shown.
    QVERIFY(Form1->isEnabled());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestAnswerWindow::answersSetTextAndHide_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");
    // The caption has a capital letter; the stored answer is in lower case.
    QTest::newRow("Да") << "Button1"
                        << "да";
    QTest::newRow("Нет") << "Button2"
                         << "нет";
}

void TestAnswerWindow::answersSetTextAndHide()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    clickAnswer();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    QTest::mouseClick(Form2->findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(Form1->Edit4->text(), answer);
    QVERIFY(!Form2->isVisible());
    QVERIFY(!Form1->Edit4->isVisible());
    // Hiding Form2 hands activation back through the window system, hence the polling.
    QTRY_COMPARE(QApplication::activeWindow(), Form1);
}

void TestAnswerWindow::lastAnswerWinsAndFocusIsRemembered()
{
    clickAnswer();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    // Away from the designed place (225, 313), so that reopening there would be noticed below.
    Form2->move(300, 400);
    QTest::mouseClick(Form2->Button2, Qt::LeftButton);
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("нет"));

    // Shown again where it was left, with the focus on the button that had it.
    clickAnswer();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    QCOMPARE(Form2->pos(), QPoint(300, 400));
    QTRY_COMPARE(QApplication::focusWidget(), Form2->Button2);
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("да"));
}

void TestAnswerWindow::closingOnlyHides()
{
    // A QPointer turns null when its object is deleted, so it tells hiding from destroying.
    const QPointer<TForm2> form2 = Form2;
    clickAnswer();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    QVERIFY(Form2->close());
    QVERIFY(form2);
    QVERIFY(!Form2->isVisible());
    QVERIFY(Form1->isVisible());
    QCOMPARE(Form1->Edit4->text(), QString()); // no answer given: still none

    clickAnswer();
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    clickAnswer();
    // Closing without a choice must leave the earlier answer alone, so "да" survives this second
    // round.
    QVERIFY(Form2->close());
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("да"));
}

void TestAnswerWindow::answerWhileShownChangesNothing()
{
    clickAnswer();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    const QRect placed = Form2->geometry();
    // Puts Form2 in the shown but inactive state that the second click has to leave as it is.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));

    clickAnswer();
    // Lets a pending move or activation take effect, so that the checks below could see it.
    QCoreApplication::processEvents();
    QVERIFY(Form2->isVisible());
    QCOMPARE(Form2->geometry(), placed);
    QCOMPARE(QApplication::activeWindow(), Form1);
}

void TestAnswerWindow::savedAnswerFiles_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("bytes");
    // Windows-1251 has one byte per letter: "да" is E4 E0, four bytes with the CR LF. In UTF-8 the
    // letters alone would take four.
    QTest::newRow("Да") << "Button1" << QByteArray("\xE4\xE0\r\n");
    QTest::newRow("Нет") << "Button2" << QByteArray("\xED\xE5\xF2\r\n");
    // An empty button name tells the test to close the window instead of answering.
    QTest::newRow("closed without answer") << "" << QByteArray("\r\n");
}

void TestAnswerWindow::savedAnswerFiles()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, bytes);
    // Also becomes the current directory, so the bare names typed below resolve inside it.
    Folder dir;
    fixture::writeFile(dir.path("q.txt"), "Ready?\r\n");

    QTest::keyClicks(Form1->Edit1, "q.txt");
    QCOMPARE(ui::click(Form1->Button1).size(), 0);
    clickAnswer();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    if (button.isEmpty())
        Form2->close();
    else
        QTest::mouseClick(Form2->findChild<QPushButton *>(button), Qt::LeftButton);
    QTest::keyClicks(Form1->Edit2, "a.txt");
    QCOMPARE(ui::click(Form1->Button2).size(), 0);
    QCOMPARE(readFile(dir.path("a.txt")), bytes);
}

void TestAnswerWindow::closingMainWindowEndsProgramWhileShown()
{
    clickAnswer();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    // Fires once exec() is running. Form2 is still shown then, and if it kept the loop alive,
    // exec() would not return.
    QTimer::singleShot(0, Form1, [] { Form1->close(); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Form1->isVisible());
    QVERIFY(!Form2->isVisible());
}

// Supplies main() with the application object. The moc output is included after it because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestAnswerWindow)
#include "tst_answerwindow.moc"
