/*
 * Checks that a CaretBlink built with 50 ms turns the application-wide cursor flash time to 0
 * without input, gives it back on a key press or click, and puts it back when destroyed.
 */
#include "caretblink.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

using namespace std::chrono_literals;

class CaretBlinkTest : public QObject
{
    Q_OBJECT

private slots:
    void stopsWhenIdleAndBlinksAgainOnInput_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("key press") << true;
        QTest::newRow("mouse click") << false;
    }

    void stopsWhenIdleAndBlinksAgainOnInput()
    {
        QFETCH(bool, byKey);
        const int desktopFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
        // If it were 0 already, the waits for 0 below would prove nothing.
        QVERIFY(desktopFlashTime > 0);

        QLineEdit field;
        field.show();
        {
            const CaretBlink blink(50ms);
            QTRY_COMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
            if (byKey)
                QTest::keyClick(&field, Qt::Key_A);
            else
                QTest::mouseClick(&field, Qt::LeftButton);
            // Compared at once, without polling: the input itself has to bring the time back.
            QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), desktopFlashTime);
            QTRY_COMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        }
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), desktopFlashTime);
    }
};

QTEST_MAIN(CaretBlinkTest)
#include "tst_caretblink.moc"
